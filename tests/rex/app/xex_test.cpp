// The title image container: write and load round trip, and the loader's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "rex/app/xex_image.h"
#include "rex/core/endian.h"
#include "rex/core/guest.h"

namespace {

using rex::xex::ImageHeader;
namespace gm = rex::guest_map;

const PPCImageInfo kInfo{gm::kCodeBase, gm::kCodeSize, gm::kImageBase, gm::kImageSize, nullptr, 0, 0};

ImageHeader GoodHeader() {
  ImageHeader h;
  h.entry_point = gm::kCodeBase + 0x40;
  h.image_base = gm::kImageBase;
  h.image_size = gm::kImageSize;
  h.stack_size = 0x100000;
  return h;
}

std::vector<uint8_t> Basefile(size_t size) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + 1);
  return b;
}

class XexTest : public ::testing::Test {
 protected:
  XexTest() { memory.CommitStandardRegions(); }
  rex::Memory memory;
};

TEST_F(XexTest, WrittenImageLoadsAtItsBaseAndClearsTheRest) {
  auto basefile = Basefile(0x3000);
  // Something already in the image range is overwritten or cleared by the load.
  std::memset(memory.Translate(gm::kImageBase), 0xAA, 0x10000);
  auto file = rex::xex::Write(GoodHeader(), basefile);
  EXPECT_EQ(rex::load_be<uint32_t>(file.data()), rex::xex::kMagic);
  std::string error;
  auto h = rex::xex::Load(file, kInfo, memory, &error);
  ASSERT_TRUE(h) << error;
  EXPECT_EQ(h->entry_point, gm::kCodeBase + 0x40);
  EXPECT_EQ(h->image_base, gm::kImageBase);
  EXPECT_EQ(h->image_size, gm::kImageSize);
  EXPECT_EQ(h->stack_size, 0x100000u);
  EXPECT_EQ(h->basefile_size, basefile.size());
  EXPECT_EQ(h->basefile_offset % rex::xex::kBasefileAlignment, 0u);
  EXPECT_EQ(std::memcmp(memory.Translate(gm::kImageBase), basefile.data(), basefile.size()), 0);
  EXPECT_EQ(rex::GuestRead32(memory.base(), gm::kImageBase + 0x3000), 0u);
  EXPECT_EQ(rex::GuestRead32(memory.base(), gm::kImageBase + gm::kImageSize - 4), 0u);

  // A basefile of the whole image, and one of nothing, load as well.
  for (size_t size : {size_t(gm::kImageSize), size_t(0)}) {
    auto f = rex::xex::Write(GoodHeader(), Basefile(size));
    ASSERT_TRUE(rex::xex::Load(f, kInfo, memory, &error)) << error;
  }
  EXPECT_EQ(rex::GuestRead32(memory.base(), gm::kImageBase), 0u);
}

// Offsets in a file written from GoodHeader() (three optional headers and a stack size).
constexpr uint32_t kFormatInfo = 0x18 + 4 * 8 + 16;
constexpr uint32_t kSecurityInfo = 0x18 + 4 * 8;

TEST_F(XexTest, LoaderRefusesBadImagesWithAClearMessageAndLeavesMemoryAlone) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* message;  // part of the error
  };
  auto put32 = [](std::vector<uint8_t>& f, uint32_t off, uint32_t v) { rex::store_be(f.data() + off, v); };
  auto put16 = [](std::vector<uint8_t>& f, uint32_t off, uint16_t v) { rex::store_be(f.data() + off, v); };
  const Case cases[] = {
      {"bad magic", [&](auto& f) { put32(f, 0, 0x58455831); }, "bad magic"},
      {"too short", [](auto& f) { f.resize(0x10); }, "too short"},
      {"empty", [](auto& f) { f.clear(); }, "too short"},
      {"header count past the file", [&](auto& f) { put32(f, 0x14, 40000); }, "optional headers"},
      {"security info outside", [&](auto& f) { put32(f, 0x10, 0xFFFFFFF0); }, "security info"},
      {"format info outside", [&](auto& f) { put32(f, 0x18 + 4, 0x7FFFFFFF); }, "file format info"},
      {"no entry point", [&](auto& f) { put32(f, 0x18 + 8, 0x12345678); }, "no entry point"},
      {"encrypted", [&](auto& f) { put16(f, kFormatInfo + 4, 1); }, "encrypted"},
      {"compressed", [&](auto& f) { put16(f, kFormatInfo + 6, 2); }, "compressed"},
      {"wrong base", [&](auto& f) { put32(f, kSecurityInfo + 8, 0x82100000); put32(f, 0x18 + 16 + 4, 0x82100000); }, "image base 0x82100000"},
      {"bases disagree", [&](auto& f) { put32(f, 0x18 + 16 + 4, 0x82100000); }, "differs"},
      {"wrong size", [&](auto& f) { put32(f, kSecurityInfo + 4, 0x850000); }, "image size 0x850000"},
      {"entry outside code", [&](auto& f) { put32(f, 0x18 + 12, 0x82000000); }, "entry point"},
      {"entry unaligned", [&](auto& f) { put32(f, 0x18 + 12, gm::kCodeBase + 2); }, "entry point"},
      {"basefile offset past the end", [&](auto& f) { put32(f, 8, uint32_t(f.size() + 1)); }, "basefile offset"},
      {"basefile larger than the image", [](auto& f) { f.resize(f.size() + gm::kImageSize); }, "larger than the image"},
  };
  const auto good = rex::xex::Write(GoodHeader(), Basefile(0x2000));
  std::memset(memory.Translate(gm::kImageBase), 0x5C, 0x4000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = good;
    c.spoil(file);
    std::string error;
    EXPECT_FALSE(rex::xex::Load(file, kInfo, memory, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(rex::GuestRead8(memory.base(), gm::kImageBase), 0x5C);
    EXPECT_EQ(rex::GuestRead8(memory.base(), gm::kImageBase + 0x3FFF), 0x5C);
  }
}

TEST_F(XexTest, UnknownOptionalHeadersAreSkipped) {
  auto file = rex::xex::Write(GoodHeader(), Basefile(0x100));
  // Turn the stack size header into one this loader does not know.
  rex::store_be<uint32_t>(file.data() + 0x18 + 24, 0x00018102);
  std::string error;
  auto h = rex::xex::Load(file, kInfo, memory, &error);
  ASSERT_TRUE(h) << error;
  EXPECT_EQ(h->stack_size, 0u);
}

TEST(XexUnmappedTest, ImageRangeMustBeMapped) {
  rex::Memory memory;  // nothing committed
  auto file = rex::xex::Write(GoodHeader(), Basefile(0x100));
  std::string error;
  EXPECT_FALSE(rex::xex::Load(file, kInfo, memory, &error));
  EXPECT_NE(error.find("not mapped"), std::string::npos) << error;
}

}  // namespace
