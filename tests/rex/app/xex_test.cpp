// The title image container: write and load round trip, and the loader's refusals.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "rex/app/xex_image.h"
#include "rex/core/endian.h"
#include "rex/core/guest.h"

namespace {

using rex::xex::ImageHeader;
namespace gm = rex::guest_map;

// The function mappings are null because Load takes the table's fingerprint as an argument of its
// own, so these tests need no function table.
const PPCImageInfo kInfo{gm::kCodeBase, gm::kCodeSize, gm::kImageBase, gm::kImageSize, nullptr, 0, 0};
constexpr uint64_t kTable = 0x0123456789ABCDEFull;

// Each field has to pass the loader, so that a test which spoils one of them meets the refusal for
// that field and not another. The entry point must be aligned and inside the code range: kCodeBase
// + 0x40 is, while kCodeBase + 2 is refused below.
ImageHeader GoodHeader() {
  ImageHeader h;
  h.entry_point = gm::kCodeBase + 0x40;
  h.image_base = gm::kImageBase;
  h.image_size = gm::kImageSize;
  h.stack_size = 0x100000;
  h.table_fingerprint = kTable;
  return h;
}

// Since 7 is odd, the bytes 1, 8, 15, 22 and so on run through all 256 values before repeating, so
// data copied a few bytes off its place does not compare equal.
std::vector<uint8_t> Basefile(size_t size) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + 1);
  return b;
}

// Offsets in a file written from GoodHeader() with two statics blocks: the optional headers
// are format info, image check, entry point, image base, stack size, statics blocks.
constexpr uint32_t kHeader = 0x18;
// Six entries of 8 bytes, an id word and then a value word, follow the first 0x18 bytes, which
// puts this at 0x48. The cases below patch the image size at +4 and the image base at +8. One more
// header in the written file would move this and the offsets derived from it.
constexpr uint32_t kSecurityInfo = kHeader + 6 * 8;
// At 0x58, with the encryption halfword at +4 and the compression halfword at +6.
constexpr uint32_t kFormatInfo = kSecurityInfo + 16;
// At 0x60. The low word of the table fingerprint is at +12 and the checksum at +16, the last of
// the 20 bytes.
constexpr uint32_t kCheck = kFormatInfo + 8;
// At 0x74: a word with the list's size, then one 12-byte entry per block.
constexpr uint32_t kStatics = kCheck + 20;

// The blocks are in ascending order, as the loader demands. The second ends exactly at
// kStaticsEnd, so raising its size from 3 to 4 is enough to leave the region.
const std::vector<rex::xex::StaticsData> kStaticsData = {{gm::kStaticsBase + 0x2000, {1, 2, 3, 4, 5}},
                                                         {gm::kStaticsEnd - 3, {9, 8, 7}}};

// Stores the checksum of the file as it now is, so a spoiled field reaches the later checks.
void Reseal(std::vector<uint8_t>& f) {
  // The position is read from the file instead of taken from kCheck, so this also serves files
  // written without statics.
  uint32_t field = rex::load_be<uint32_t>(f.data() + kHeader + 12) + 16;  // the image check is the second header
  if (f.size() < field + 4) return;
  // The checksum is taken over the whole file with its own four bytes as zero, so the field must
  // be cleared before the sum is computed, or the old value would count towards it.
  rex::store_be<uint32_t>(f.data() + field, 0);
  rex::store_be<uint32_t>(f.data() + field, uint32_t(crc32_z(crc32(0, Z_NULL, 0), f.data(), f.size())));
}

class XexTest : public ::testing::Test {
 protected:
  // Load refuses ranges that are not mapped, so the image and statics regions are committed before
  // each test body runs.
  XexTest() { memory.CommitStandardRegions(); }
  rex::Memory memory;
};

TEST_F(XexTest, WrittenImageLoadsAtItsBaseWithItsStaticsAndClearsTheRest) {
  auto basefile = Basefile(0x3000);
  // Something already in the image range is overwritten or cleared by the load.
  std::memset(memory.Translate(gm::kImageBase), 0xAA, 0x10000);
  auto file = rex::xex::Write(GoodHeader(), basefile, kStaticsData);
  EXPECT_EQ(rex::load_be<uint32_t>(file.data()), rex::xex::kMagic);
  std::string error;
  auto h = rex::xex::Load(file, kInfo, kTable, memory, &error);
  ASSERT_TRUE(h) << error;
  EXPECT_EQ(h->entry_point, gm::kCodeBase + 0x40);
  EXPECT_EQ(h->image_base, gm::kImageBase);
  EXPECT_EQ(h->image_size, gm::kImageSize);
  EXPECT_EQ(h->stack_size, 0x100000u);
  EXPECT_EQ(h->table_fingerprint, kTable);
  EXPECT_EQ(h->file_size, file.size());
  EXPECT_EQ(h->basefile_size, basefile.size());
  EXPECT_EQ(h->basefile_offset % rex::xex::kBasefileAlignment, 0u);
  EXPECT_EQ(std::memcmp(memory.Translate(gm::kImageBase), basefile.data(), basefile.size()), 0);
  // The first word past the 0x3000-byte basefile held 0xAA bytes before the load, so zero here
  // shows that the rest of the image range is cleared.
  EXPECT_EQ(rex::GuestRead32(memory.base(), gm::kImageBase + 0x3000), 0u);
  EXPECT_EQ(rex::GuestRead32(memory.base(), gm::kImageBase + gm::kImageSize - 4), 0u);
  ASSERT_EQ(h->statics.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& d = kStaticsData[i];
    EXPECT_EQ(h->statics[i].address, d.address);
    EXPECT_EQ(std::memcmp(memory.Translate(d.address), d.bytes.data(), d.bytes.size()), 0) << i;
  }

  // A basefile of the whole image, and one of nothing, with no statics, load as well.
  for (size_t size : {size_t(gm::kImageSize), size_t(0)}) {
    auto f = rex::xex::Write(GoodHeader(), Basefile(size));
    ASSERT_TRUE(rex::xex::Load(f, kInfo, kTable, memory, &error)) << error;
  }
  // The full-size pass left the bytes 1, 8, 15, 22 here, so zero shows that the empty basefile
  // cleared them. The order of the two sizes matters for this.
  EXPECT_EQ(rex::GuestRead32(memory.base(), gm::kImageBase), 0u);
}

TEST_F(XexTest, LoaderRefusesBadImagesWithAClearMessageAndLeavesMemoryAlone) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* message;  // part of the error
    bool reseal = true;   // the spoiled file gets a matching checksum
  };
  // store_be takes its width from the type of v, so put32 writes four bytes and put16 two.
  auto put32 = [](std::vector<uint8_t>& f, uint32_t off, uint32_t v) { rex::store_be(f.data() + off, v); };
  auto put16 = [](std::vector<uint8_t>& f, uint32_t off, uint16_t v) { rex::store_be(f.data() + off, v); };
  // An entry holds address, size and file offset at +0, +4 and +8. The first follows the 4-byte
  // list size, the second comes 12 bytes later.
  const uint32_t first_block = kStatics + 4, second_block = kStatics + 16;
  const Case cases[] = {
      {"bad magic", [&](auto& f) { put32(f, 0, 0x58455831); }, "bad magic"},
      {"too short", [](auto& f) { f.resize(0x10); }, "too short", false},
      {"empty", [](auto& f) { f.clear(); }, "too short", false},
      {"cut short", [](auto& f) { f.pop_back(); }, "cut short", false},
      {"extended", [](auto& f) { f.push_back(0); }, "longer than the image", false},
      {"bit flipped", [](auto& f) { f[f.size() - 100] ^= 0x10; }, "damaged", false},
      {"header count past the file", [&](auto& f) { put32(f, 0x14, 40000); }, "optional headers"},
      {"no image check", [&](auto& f) { put32(f, kHeader + 8, 0x00F00AFF); }, "no image check", false},
      {"another table", [&](auto& f) { put32(f, kCheck + 12, 0); },
       "function table 0x0123456700000000, this "
       "program's is 0x0123456789ABCDEF"},
      {"security info outside", [&](auto& f) { put32(f, 0x10, 0xFFFFFFF0); }, "security info"},
      {"format info outside", [&](auto& f) { put32(f, kHeader + 4, 0x7FFFFFFF); }, "file format info"},
      {"no entry point", [&](auto& f) { put32(f, kHeader + 16, 0x12345678); }, "no entry point"},
      {"encrypted", [&](auto& f) { put16(f, kFormatInfo + 4, 1); }, "encrypted"},
      {"compressed", [&](auto& f) { put16(f, kFormatInfo + 6, 2); }, "compressed"},
      {"wrong base",
       [&](auto& f) {
         // Both copies of the base are changed alike. With only one changed, the load would fail
         // because they disagree, which is the next case.
         put32(f, kSecurityInfo + 8, 0x82100000);
         put32(f, kHeader + 28, 0x82100000);
       },
       "image base 0x82100000"},
      {"bases disagree", [&](auto& f) { put32(f, kHeader + 28, 0x82100000); }, "differs"},
      {"wrong size", [&](auto& f) { put32(f, kSecurityInfo + 4, 0x850000); }, "image size 0x850000"},
      {"entry outside code", [&](auto& f) { put32(f, kHeader + 20, 0x82000000); }, "entry point"},
      {"entry unaligned", [&](auto& f) { put32(f, kHeader + 20, gm::kCodeBase + 2); }, "entry point"},
      {"basefile offset past the end", [&](auto& f) { put32(f, 8, uint32_t(f.size() + 1)); }, "basefile offset"},
      {"statics list not whole entries", [&](auto& f) { put32(f, kStatics, 4 + 12 + 5); }, "statics block list"},
      {"statics list past the file", [&](auto& f) { put32(f, kStatics, 4 + 12 * 3000); }, "statics block list"},
      {"statics below the region", [&](auto& f) { put32(f, first_block, gm::kStaticsBase - 4); }, "statics block 0"},
      {"statics past the region", [&](auto& f) { put32(f, second_block + 4, 4); }, "statics block 1"},
      {"statics out of order", [&](auto& f) { put32(f, second_block, gm::kStaticsBase + 0x2002); }, "out of order"},
      {"empty statics block", [&](auto& f) { put32(f, first_block + 4, 0); }, "statics block 0"},
      {"statics data in the basefile", [&](auto& f) { put32(f, second_block + 8, 0xFFE); }, "before the basefile"},
  };
  auto good = rex::xex::Write(GoodHeader(), Basefile(0x2000), kStaticsData);
  // The marker covers 0x4000 bytes, twice the basefile. The check at the first byte catches a copy
  // made before the refusal, and the one at 0x3FFF catches the clearing of the rest.
  std::memset(memory.Translate(gm::kImageBase), 0x5C, 0x4000);
  std::memset(memory.Translate(gm::kStaticsBase + 0x2000), 0x5C, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = good;
    c.spoil(file);
    // Reseal reads the word at kHeader + 12, so the file must reach at least kHeader + 16. Cases
    // that expect a length error or "damaged" keep the stale checksum.
    if (c.reseal && file.size() >= kHeader + 16) Reseal(file);
    std::string error;
    EXPECT_FALSE(rex::xex::Load(file, kInfo, kTable, memory, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(rex::GuestRead8(memory.base(), gm::kImageBase), 0x5C);
    EXPECT_EQ(rex::GuestRead8(memory.base(), gm::kImageBase + 0x3FFF), 0x5C);
    EXPECT_EQ(rex::GuestRead8(memory.base(), gm::kStaticsBase + 0x2000), 0x5C);
  }
  // A basefile larger than the image.
  std::string error;
  // Write accepts the oversized basefile; it is Load that turns it down.
  EXPECT_FALSE(
      rex::xex::Load(rex::xex::Write(GoodHeader(), Basefile(gm::kImageSize + 4)), kInfo, kTable, memory, &error));
  EXPECT_NE(error.find("larger than the image"), std::string::npos) << error;
}

TEST_F(XexTest, UnknownOptionalHeadersAreSkipped) {
  auto file = rex::xex::Write(GoodHeader(), Basefile(0x100));
  // Turn the stack size header into one this loader does not know.
  rex::store_be<uint32_t>(file.data() + kHeader + 32, 0x00018102);
  // The changed header id is covered by the checksum, so without this the load would end as
  // damaged before showing how it treats the id.
  Reseal(file);
  std::string error;
  auto h = rex::xex::Load(file, kInfo, kTable, memory, &error);
  ASSERT_TRUE(h) << error;
  // With its header unrecognised, the stack size stays 0 and not the 0x100000 that was written.
  EXPECT_EQ(h->stack_size, 0u);
}

TEST(XexUnmappedTest, ImageAndStaticsMustBeMapped) {
  rex::Memory memory;  // nothing committed
  std::string error;
  EXPECT_FALSE(rex::xex::Load(rex::xex::Write(GoodHeader(), Basefile(0x100)), kInfo, kTable, memory, &error));
  EXPECT_NE(error.find("image range 0x82000000+0x860000 is not mapped"), std::string::npos) << error;
  // With only the image range mapped, the next load gets past the first check and stops at the
  // statics.
  memory.Commit(gm::kImageBase, gm::kImageSize, rex::Protect::kReadWrite, "image");
  EXPECT_FALSE(
      rex::xex::Load(rex::xex::Write(GoodHeader(), Basefile(0x100), kStaticsData), kInfo, kTable, memory, &error));
  // The first block is named: kStaticsBase + 0x2000, five bytes long.
  EXPECT_NE(error.find("statics block 0x83102000+0x5 is not mapped"), std::string::npos) << error;
}

}  // namespace
