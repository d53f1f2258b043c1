// The built default.xex holds the image that the subsystems lay, and enters at the start-up
// routine.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "rex/app/xex_image.h"
#include "title/image/image.h"
#include "tests/support/guest_fixture.h"

namespace {

namespace gm = rex::guest_map;

TEST(TitleImageTest, SampleImageIsTheLaidImage) {
  std::ifstream in(QUARN_SAMPLE_DIR "/default.xex", std::ios::binary);
  ASSERT_TRUE(in) << "no " QUARN_SAMPLE_DIR "/default.xex";
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  quarn::test::GuestEnv loaded;
  const PPCImageInfo info{gm::kCodeBase, gm::kCodeSize, gm::kImageBase, gm::kImageSize, nullptr, 0, 0};
  std::string error;
  auto header = rex::xex::Load(file, info, loaded.memory(), &error);
  ASSERT_TRUE(header) << error;
  EXPECT_EQ(header->entry_point, rex::GuestAddressOf(loaded.base(), SdkTitleStartup));
  EXPECT_EQ(header->stack_size, 1024u * 1024u);

  quarn::test::GuestEnv laid;
  quarn::image::LayImage(laid.base());
  EXPECT_EQ(std::memcmp(loaded.memory().Translate(gm::kImageBase), laid.memory().Translate(gm::kImageBase),
                        gm::kImageSize),
            0);
  // Something is laid at all (the sine table of the shell among it).
  bool any = false;
  for (uint32_t a = gm::kImageBase; a < gm::kImageBase + gm::kImageSize && !any; a += 4) {
    any = rex::GuestRead32(laid.base(), a) != 0;
  }
  EXPECT_TRUE(any);
}

}  // namespace
