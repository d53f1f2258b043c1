// The built default.xex: it holds every block of data the subsystems lay, enters at the start-up
// routine, and is refused when damaged or built for another function table.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "generated/default/function_table.h"
#include "rex/app/xex_image.h"
#include "rex/core/endian.h"
#include "tests/support/built_image.h"
#include "title/image/image.h"
#include "title/pmw/globals.h"
#include "title/pmw/image_data.h"
#include "title/pmw/pmw.h"
#include "title/shell/save.h"

namespace {

namespace gm = rex::guest_map;
const PPCImageInfo kInfo{gm::kCodeBase, gm::kCodeSize, gm::kImageBase, gm::kImageSize, PPCFuncMappings, 0, 0};

std::vector<uint8_t> BuiltFile() {
  std::ifstream in(QUARN_BUILT_IMAGE, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TitleImageTest, BuiltImageCarriesEveryBlockTheSubsystemsLay) {
  quarn::test::GuestEnv loaded;
  auto header = quarn::test::LoadBuiltImage(loaded);
  EXPECT_EQ(header.entry_point, rex::GuestAddressOf(loaded.base(), SdkTitleStartup));
  EXPECT_EQ(header.stack_size, 1024u * 1024u);
  EXPECT_EQ(header.table_fingerprint, kPPCFuncTableFingerprint);
  EXPECT_EQ(rex::TableFingerprint(PPCFuncMappings), kPPCFuncTableFingerprint);

  quarn::test::GuestEnv laid;
  quarn::image::LayImage(laid.base());
  EXPECT_EQ(
      std::memcmp(loaded.memory().Translate(gm::kImageBase), laid.memory().Translate(gm::kImageBase), gm::kImageSize),
      0);
  EXPECT_EQ(std::memcmp(loaded.memory().Translate(gm::kStaticsBase), laid.memory().Translate(gm::kStaticsBase),
                        gm::kStaticsEnd - gm::kStaticsBase),
            0);
  // Data of the statics region among it, as the title sees it at start.
  EXPECT_FALSE(header.statics.empty());
  EXPECT_EQ(loaded.Read32(quarn::pmw::gPmwThreadModel.addr), uint32_t(quarn::pmw::kThreadModelAtLoad));
  EXPECT_EQ(loaded.Read32(quarn::pmw::gPmwLogFunction.addr), rex::GuestAddressOf(loaded.base(), PmwDefaultLog));
  uint32_t completion_entries = 0;
  for (uint32_t i = 0; i < 192; ++i) completion_entries += loaded.Read32(gCompletionTable.addr + 4 * i) != 0;
  EXPECT_GT(completion_entries, 0u);
}

// Every way a built image can be damaged is refused, and the refused image leaves guest memory
// as it was.
TEST(TitleImageTest, DamagedBuiltImagesAreRefused) {
  const auto good = BuiltFile();
  std::string error;
  auto parsed = rex::xex::Parse(good, &error);
  ASSERT_TRUE(parsed) << error;
  const uint32_t data = parsed->statics.empty() ? parsed->basefile_offset : parsed->statics[0].file_offset;
  const uint32_t check = rex::load_be<uint32_t>(good.data() + 0x18 + 8 + 4);  // the image check header's value

  quarn::test::GuestEnv env;
  const uint32_t probes[] = {gm::kImageBase, gm::kImageBase + gm::kImageSize - 4, gm::kStaticsBase,
                             parsed->statics.empty() ? gm::kStaticsBase : parsed->statics[0].address};
  for (uint32_t a : probes) env.Write32(a, 0x5EED5EED);
  auto refused = [&](const std::vector<uint8_t>& file, const std::string& what, const char* message) {
    SCOPED_TRACE(what);
    std::string why;
    EXPECT_FALSE(rex::xex::Load(file, kInfo, kPPCFuncTableFingerprint, env.memory(), &why));
    EXPECT_NE(why.find(message), std::string::npos) << why;
    for (uint32_t a : probes) EXPECT_EQ(env.Read32(a), 0x5EED5EEDu) << std::hex << a;
  };

  for (size_t size : {size_t(0x10), size_t(0x40), size_t(data), size_t(parsed->basefile_offset), good.size() - 1}) {
    auto file = good;
    file.resize(size);
    refused(file, "cut to " + std::to_string(size), size < data ? "" : "cut short");
  }
  for (size_t extra : {1, 0x1000}) {
    auto file = good;
    file.resize(file.size() + extra, 0);
    refused(file, "extended by " + std::to_string(extra), "longer than the image");
  }
  for (int32_t shift : {-0x1000, -4, 4, 0x1000}) {
    auto file = good;
    rex::store_be<uint32_t>(file.data() + 8, parsed->basefile_offset + uint32_t(shift));
    refused(file, "data offset shifted by " + std::to_string(shift), "damaged");
  }
  // One bit of every byte of the headers, a bit of the statics data and of the basefile.
  std::vector<size_t> flips;
  for (size_t i = 0; i < data; ++i) flips.push_back(i);
  flips.push_back(data);
  flips.push_back(good.size() - 1);
  auto file = good;
  for (size_t i : flips) {
    uint8_t bit = uint8_t(1u << (i % 8));
    file[i] ^= bit;
    // A flip in the magic, the header count or the check block's place may be refused before
    // the checksum, with a reason of its own.
    bool early = i < 4 || (i >= 0x14 && i < 0x18) || (i >= 0x18 + 8 && i < 0x18 + 16) || (i >= check && i < check + 8);
    refused(file, "bit flip at " + std::to_string(i), early ? "" : "damaged");
    file[i] ^= bit;
  }

  std::string why;
  EXPECT_FALSE(rex::xex::Load(good, kInfo, kPPCFuncTableFingerprint ^ 1, env.memory(), &why));
  EXPECT_NE(why.find(fmt::format("built for function table 0x{:016X}, this program's is 0x{:016X}",
                                 kPPCFuncTableFingerprint, kPPCFuncTableFingerprint ^ 1)),
            std::string::npos)
      << why;
}

}  // namespace
