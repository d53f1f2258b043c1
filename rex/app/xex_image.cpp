/*
 * Writes, checks and loads a title image: a big-endian header with a table of key and value pairs,
 * small info blocks, optional statics data and a raw basefile. Write works out the layout and
 * seals it with a checksum, and Parse verifies the same layout using the file's bytes alone. Load
 * runs Parse, compares the result with what this program expects and only then copies into guest
 * memory, so a refused image leaves that memory unchanged. LoadFile reads the file from disk and
 * passes it to Load. Failures come back as an empty optional, with the reason in the error string
 * if the caller gave one.
 */
#include "rex/app/xex_image.h"

#include <fmt/format.h>
#include <fmt/std.h>
#include <zlib.h>

#include <cstring>
#include <fstream>

#include "rex/core/endian.h"

namespace rex::xex {
namespace {

// Six 32-bit words: magic, module flags, basefile offset, a zero, security info offset and
// optional header count.
constexpr uint32_t kFixedHeaderSize = 0x18;
constexpr uint32_t kSecurityInfoSize = 16;
constexpr uint32_t kFileFormatInfoSize = 8;
// Its own size (4 bytes), the file size (4), the table fingerprint (8) and the checksum (4), which
// puts the checksum at offset 16.
constexpr uint32_t kImageCheckSize = 20;
constexpr uint32_t kChecksumField = 16;  // in the image check block
// Guest address, byte count and file offset, four bytes each.
constexpr uint32_t kStaticsEntrySize = 12;
// Bounds the table that Parse scans again for every key it looks up.
constexpr uint32_t kMaxOptionalHeaders = 64;
// One a page of the statics region at most.
constexpr uint32_t kMaxStaticsBlocks = (guest_map::kStaticsEnd - guest_map::kStaticsBase) / 0x1000;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  store_be(b, v);
  out.insert(out.end(), b, b + 4);
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2];
  store_be(b, v);
  out.insert(out.end(), b, b + 2);
}

// Bounds-checked big-endian reads of a file.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> file) : file_(file) {}
  // Adds in 64 bits, so a 32-bit offset near the top, such as 0xFFFFFFF0 with size 20, cannot wrap
  // round and seem to fit. The readers below do not check anything themselves: call this first for
  // the range they touch.
  bool Has(uint64_t offset, uint64_t size) const { return offset + size <= file_.size(); }
  uint32_t U32(uint32_t offset) const { return load_be<uint32_t>(file_.data() + offset); }
  uint16_t U16(uint32_t offset) const { return load_be<uint16_t>(file_.data() + offset); }
  uint64_t U64(uint32_t offset) const { return load_be<uint64_t>(file_.data() + offset); }

 private:
  std::span<const uint8_t> file_;
};

// CRC-32 of the file with the four bytes at `field` taken as zero.
uint32_t Checksum(std::span<const uint8_t> file, uint32_t field) {
  static const uint8_t kZero[4] = {};
  uLong crc = crc32(0L, Z_NULL, 0);
  // The caller must have made sure that the four bytes at `field` lie inside the file, or the last
  // length below would underflow.
  crc = crc32_z(crc, file.data(), field);
  // Zeros stand in for the stored sum, so Write, whose field is still 0, and Parse, whose field is
  // filled, arrive at the same value.
  crc = crc32_z(crc, kZero, 4);
  crc = crc32_z(crc, file.data() + field + 4, file.size() - field - 4);
  return uint32_t(crc);
}

}  // namespace

// Works in two passes: all offsets are computed first, then the bytes are appended in exactly that
// order, so a block added or resized in one pass must change in the other too. Sizes, offsets and
// the checksum are derived here; the corresponding fields of `header` are ignored.
std::vector<uint8_t> Write(const ImageHeader& header, std::span<const uint8_t> basefile,
                           std::span<const StaticsData> statics) {
  struct Optional {
    uint32_t key, value;
  };
  // The first two entries are patched by index and the statics entry through back(), so those two
  // must stay in front and the statics entry must be pushed last.
  std::vector<Optional> optional = {
      {kHeaderFileFormatInfo, 0},  // offsets filled below
      {kHeaderImageCheck, 0},
      {kHeaderEntryPoint, header.entry_point},
      {kHeaderImageBaseAddress, header.image_base},
  };
  if (header.stack_size) optional.push_back({kHeaderDefaultStackSize, header.stack_size});
  if (!statics.empty()) optional.push_back({kHeaderStaticsBlocks, 0});
  // With neither stack size nor statics there are 4 entries: security info at 0x18 + 32 = 0x38,
  // format info at 0x48, image check at 0x50 and the end of the blocks at 0x64.
  uint32_t security_offset = kFixedHeaderSize + 8 * uint32_t(optional.size());
  uint32_t format_offset = security_offset + kSecurityInfoSize;
  uint32_t check_offset = format_offset + kFileFormatInfoSize;
  uint32_t statics_offset = check_offset + kImageCheckSize;
  uint32_t data_offset = statics_offset + (statics.empty() ? 0 : 4 + kStaticsEntrySize * uint32_t(statics.size()));
  uint32_t end = data_offset;
  for (const auto& s : statics) end += uint32_t(s.bytes.size());
  // Rounds up to the next multiple of the alignment; the mask works only for a power of two.
  uint32_t basefile_offset = (end + kBasefileAlignment - 1) & ~(kBasefileAlignment - 1);
  optional[0].value = format_offset;
  optional[1].value = check_offset;
  if (!statics.empty()) optional.back().value = statics_offset;

  std::vector<uint8_t> out;
  out.reserve(basefile_offset + basefile.size());
  Put32(out, kMagic);
  Put32(out, header.module_flags);
  Put32(out, basefile_offset);
  Put32(out, 0);
  Put32(out, security_offset);
  Put32(out, uint32_t(optional.size()));
  for (auto& o : optional) {
    Put32(out, o.key);
    Put32(out, o.value);
  }
  Put32(out, kSecurityInfoSize);
  Put32(out, header.image_size);
  Put32(out, header.image_base);
  Put32(out, 0);
  Put32(out, kFileFormatInfoSize);
  Put16(out, header.encryption);
  Put16(out, header.compression);
  Put32(out, kImageCheckSize);
  // The size of the finished file, basefile included, which lets Parse notice a cut or extended
  // file.
  Put32(out, uint32_t(basefile_offset + basefile.size()));
  Put32(out, uint32_t(header.table_fingerprint >> 32));
  Put32(out, uint32_t(header.table_fingerprint));
  Put32(out, 0);  // the checksum, once the file is whole
  if (!statics.empty()) {
    Put32(out, 4 + kStaticsEntrySize * uint32_t(statics.size()));
    // Runs through the data area in the same order as the loop that appends the bytes; the two
    // must agree.
    uint32_t at = data_offset;
    for (const auto& s : statics) {
      Put32(out, s.address);
      Put32(out, uint32_t(s.bytes.size()));
      Put32(out, at);
      at += uint32_t(s.bytes.size());
    }
    for (const auto& s : statics) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  }
  // Fills the gap up to the aligned basefile offset with zeros.
  out.resize(basefile_offset, 0);
  out.insert(out.end(), basefile.begin(), basefile.end());
  // Must come last, since the sum covers every other byte of the file.
  store_be(out.data() + check_offset + kChecksumField, Checksum(out, check_offset + kChecksumField));
  return out;
}

// Stops at the first fault. The order matters: the optional header table is bounded before it is
// searched, and the size and checksum are settled before the remaining fields are interpreted.
std::optional<ImageHeader> Parse(std::span<const uint8_t> file, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<ImageHeader> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  Reader r(file);
  if (!r.Has(0, kFixedHeaderSize))
    return fail(fmt::format("file of {} bytes is too short for an XEX2 header", file.size()));
  if (r.U32(0) != kMagic) return fail(fmt::format("bad magic 0x{:08X}: not an XEX2 image", r.U32(0)));
  if (file.size() > kMaxFileSize) {
    return fail(fmt::format("file of {} bytes is larger than any image (at most {})", file.size(), kMaxFileSize));
  }
  ImageHeader h;
  h.module_flags = r.U32(4);
  h.basefile_offset = r.U32(8);
  uint32_t security_offset = r.U32(0x10);
  uint32_t count = r.U32(0x14);
  if (count > kMaxOptionalHeaders || !r.Has(kFixedHeaderSize, uint64_t(count) * 8)) {
    return fail(fmt::format("{} optional headers do not fit the file", count));
  }
  // A linear search in which the first entry wins if a key occurs twice; an absent key gives an
  // empty optional.
  auto value_of = [&](uint32_t key) -> std::optional<uint32_t> {
    for (uint32_t i = 0; i < count; ++i) {
      if (r.U32(kFixedHeaderSize + 8 * i) == key) return r.U32(kFixedHeaderSize + 8 * i + 4);
    }
    return std::nullopt;
  };

  // The whole file first: nothing else is read from a file that is cut short or damaged.
  auto check = value_of(kHeaderImageCheck);
  if (!check) return fail("no image check header");
  if (!r.Has(*check, kImageCheckSize) || r.U32(*check) != kImageCheckSize) {
    return fail(fmt::format("image check at 0x{:X} lies outside the file", *check));
  }
  h.file_size = r.U32(*check + 4);
  // The size must match exactly; too short and too long are told apart only for the message.
  if (file.size() < h.file_size) {
    return fail(fmt::format("file of {} bytes is cut short: the image is {} bytes", file.size(), h.file_size));
  }
  if (file.size() > h.file_size) {
    return fail(fmt::format("file of {} bytes is longer than the image ({} bytes)", file.size(), h.file_size));
  }
  h.table_fingerprint = r.U64(*check + 8);
  h.checksum = r.U32(*check + kChecksumField);
  uint32_t sum = Checksum(file, *check + kChecksumField);
  if (sum != h.checksum) {
    return fail(
        fmt::format("checksum 0x{:08X} does not match the stored 0x{:08X}: the image is damaged", sum, h.checksum));
  }

  auto format = value_of(kHeaderFileFormatInfo);
  if (!format) return fail("no file format info header");
  // A block larger than 8 bytes is accepted, but only its first 8 bytes are used.
  if (!r.Has(*format, kFileFormatInfoSize) || r.U32(*format) < kFileFormatInfoSize) {
    return fail(fmt::format("file format info at 0x{:X} lies outside the file", *format));
  }
  h.encryption = r.U16(*format + 4);
  h.compression = r.U16(*format + 6);
  auto entry = value_of(kHeaderEntryPoint);
  if (!entry) return fail("no entry point header");
  h.entry_point = *entry;
  // Zero records that the header is absent and leaves the choice of a default to the caller.
  h.stack_size = value_of(kHeaderDefaultStackSize).value_or(0);
  if (!r.Has(security_offset, kSecurityInfoSize) || r.U32(security_offset) < kSecurityInfoSize) {
    return fail(fmt::format("security info at 0x{:X} lies outside the file", security_offset));
  }
  h.image_size = r.U32(security_offset + 4);
  h.image_base = r.U32(security_offset + 8);
  // This header may be missing, but if present it must agree with the security info, whose value
  // is the one kept.
  if (auto base = value_of(kHeaderImageBaseAddress); base && *base != h.image_base) {
    return fail(
        fmt::format("image base 0x{:08X} of the header differs from load address 0x{:08X}", *base, h.image_base));
  }
  if (h.basefile_offset < kFixedHeaderSize || h.basefile_offset > file.size()) {
    return fail(fmt::format("basefile offset 0x{:X} lies outside the file", h.basefile_offset));
  }
  // Fits 32 bits, because the file's size was found equal to a 32-bit field above.
  h.basefile_size = uint32_t(file.size() - h.basefile_offset);

  if (auto table = value_of(kHeaderStaticsBlocks)) {
    if (!r.Has(*table, 4)) return fail(fmt::format("statics blocks at 0x{:X} lie outside the file", *table));
    uint32_t size = r.U32(*table);
    // For a size below 4 the subtraction wraps, but the test on the next line rejects that size
    // before n is used. A size of 28 gives (28 - 4) / 12 = 2 blocks.
    uint32_t n = (size - 4) / kStaticsEntrySize;
    if (size < 4 || (size - 4) % kStaticsEntrySize || n > kMaxStaticsBlocks || !r.Has(*table, size)) {
      return fail(
          fmt::format("statics block list of {} bytes at 0x{:X} is not a list of blocks in the file", size, *table));
    }
    uint64_t next = guest_map::kStaticsBase;  // the blocks ascend and lie apart
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t e = *table + 4 + kStaticsEntrySize * i;
      StaticsBlock b{r.U32(e), r.U32(e + 4), r.U32(e + 8)};
      // Widened so that an address and size near 4 GiB cannot wrap and slip under the region's
      // end.
      uint64_t end = uint64_t(b.address) + b.size;
      // A block may begin exactly where the previous one ended, but not before; this also rules
      // out duplicates and overlaps.
      if (b.size == 0 || b.address < next || end > guest_map::kStaticsEnd) {
        return fail(
            fmt::format("statics block {} at 0x{:08X}+0x{:X} is empty, out of order or outside the statics "
                        "region",
                        i, b.address, b.size));
      }
      // The data must lie between the fixed header and the basefile, so Load can copy it without
      // further checks on the file.
      if (b.file_offset < kFixedHeaderSize || uint64_t(b.file_offset) + b.size > h.basefile_offset) {
        return fail(fmt::format("statics block {} data at 0x{:X}+0x{:X} does not lie before the basefile", i,
                                b.file_offset, b.size));
      }
      next = end;
      h.statics.push_back(b);
    }
  }
  return h;
}

// Every check comes before the first copy; keep new ones above the memcpy so that a failed load
// never leaves a half-written image.
std::optional<ImageHeader> Load(std::span<const uint8_t> file, const PPCImageInfo& info, uint64_t table_fingerprint,
                                Memory& memory, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<ImageHeader> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  auto h = Parse(file, error);
  // Parse has already filled in the error.
  if (!h) return std::nullopt;
  if (h->encryption != 0)
    return fail(fmt::format("the basefile is encrypted (type {}); only raw images load", h->encryption));
  if (h->compression != 0) {
    return fail(fmt::format("the basefile is compressed (type {}); only raw images load", h->compression));
  }
  // The fingerprint ties an image to the function table it was built for; an image made for
  // another table is refused even if its layout matches.
  if (h->table_fingerprint != table_fingerprint) {
    return fail(
        fmt::format("the image was built for function table 0x{:016X}, this program's is 0x{:016X}: "
                    "rebuild default.xex",
                    h->table_fingerprint, table_fingerprint));
  }
  if (h->image_base != info.image_base) {
    return fail(fmt::format("image base 0x{:08X}, expected 0x{:08X}", h->image_base, info.image_base));
  }
  if (h->image_size != info.image_size) {
    return fail(fmt::format("image size 0x{:X}, expected 0x{:X}", h->image_size, info.image_size));
  }
  // A shorter basefile is fine, as the rest of the image is zeroed; a longer one would write past
  // the image range.
  if (h->basefile_size > h->image_size) {
    return fail(
        fmt::format("basefile of 0x{:X} bytes is larger than the image (0x{:X})", h->basefile_size, h->image_size));
  }
  // Besides lying in the code range, the entry must be a multiple of 4, the size of a PowerPC
  // instruction.
  if (h->entry_point < info.code_base || h->entry_point >= info.code_base + info.code_size || (h->entry_point & 3)) {
    return fail(fmt::format("entry point 0x{:08X} lies outside the code range", h->entry_point));
  }
  if (!memory.IsAccessible(h->image_base, h->image_size, Protect::kReadWrite)) {
    return fail(fmt::format("the image range 0x{:08X}+0x{:X} is not mapped", h->image_base, h->image_size));
  }
  for (const auto& b : h->statics) {
    if (!memory.IsAccessible(b.address, b.size, Protect::kReadWrite)) {
      return fail(fmt::format("the statics block 0x{:08X}+0x{:X} is not mapped", b.address, b.size));
    }
  }
  uint8_t* dst = memory.Translate(h->image_base);
  std::memcpy(dst, file.data() + h->basefile_offset, h->basefile_size);
  // Clears the tail that the file does not store: an image of 0x1000 bytes with a basefile of
  // 0xC00 gets 0x400 zero bytes.
  std::memset(dst + h->basefile_size, 0, h->image_size - h->basefile_size);
  for (const auto& b : h->statics) std::memcpy(memory.Translate(b.address), file.data() + b.file_offset, b.size);
  return h;
}

std::optional<ImageHeader> LoadFile(const std::filesystem::path& path, const PPCImageInfo& info,
                                    uint64_t table_fingerprint, Memory& memory, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<ImageHeader> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(fmt::format("cannot read the size of {}: {}", path, ec.message()));
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxFileSize) {
    return fail(fmt::format("file of {} bytes is larger than any image (at most {})", size, kMaxFileSize));
  }
  std::vector<uint8_t> file(size);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(file.data()), std::streamsize(size));
  // Catches a file that could not be opened as well as one that yields fewer bytes than its
  // reported size.
  if (!in || uint64_t(in.gcount()) != size) return fail(fmt::format("{} could not be read", path));
  return Load(file, info, table_fingerprint, memory, error);
}

}  // namespace rex::xex
