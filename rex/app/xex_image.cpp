#include "rex/app/xex_image.h"

#include <fmt/format.h>

#include <cstring>

#include "rex/core/endian.h"

namespace rex::xex {
namespace {

constexpr uint32_t kFixedHeaderSize = 0x18;
constexpr uint32_t kSecurityInfoSize = 16;
constexpr uint32_t kFileFormatInfoSize = 8;
constexpr uint32_t kMaxOptionalHeaders = 64;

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
  bool Has(uint64_t offset, uint64_t size) const { return offset + size <= file_.size(); }
  uint32_t U32(uint32_t offset) const { return load_be<uint32_t>(file_.data() + offset); }
  uint16_t U16(uint32_t offset) const { return load_be<uint16_t>(file_.data() + offset); }

 private:
  std::span<const uint8_t> file_;
};

}  // namespace

std::vector<uint8_t> Write(const ImageHeader& header, std::span<const uint8_t> basefile) {
  struct Optional {
    uint32_t key, value;
  };
  std::vector<Optional> optional = {
      {kHeaderFileFormatInfo, 0},  // offset filled below
      {kHeaderEntryPoint, header.entry_point},
      {kHeaderImageBaseAddress, header.image_base},
  };
  if (header.stack_size) optional.push_back({kHeaderDefaultStackSize, header.stack_size});
  uint32_t security_offset = kFixedHeaderSize + 8 * uint32_t(optional.size());
  uint32_t format_offset = security_offset + kSecurityInfoSize;
  uint32_t end = format_offset + kFileFormatInfoSize;
  uint32_t basefile_offset = (end + kBasefileAlignment - 1) & ~(kBasefileAlignment - 1);
  optional[0].value = format_offset;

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
  out.resize(basefile_offset, 0);
  out.insert(out.end(), basefile.begin(), basefile.end());
  return out;
}

std::optional<ImageHeader> Parse(std::span<const uint8_t> file, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<ImageHeader> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  Reader r(file);
  if (!r.Has(0, kFixedHeaderSize)) return fail(fmt::format("file of {} bytes is too short for an XEX2 header", file.size()));
  if (r.U32(0) != kMagic) return fail(fmt::format("bad magic 0x{:08X}: not an XEX2 image", r.U32(0)));
  ImageHeader h;
  h.module_flags = r.U32(4);
  h.basefile_offset = r.U32(8);
  uint32_t security_offset = r.U32(0x10);
  uint32_t count = r.U32(0x14);
  if (count > kMaxOptionalHeaders || !r.Has(kFixedHeaderSize, uint64_t(count) * 8)) {
    return fail(fmt::format("{} optional headers do not fit the file", count));
  }
  bool have_format = false, have_entry = false, have_base = false;
  uint32_t base_from_header = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t key = r.U32(kFixedHeaderSize + 8 * i);
    uint32_t value = r.U32(kFixedHeaderSize + 8 * i + 4);
    switch (key) {
      case kHeaderFileFormatInfo:
        if (!r.Has(value, kFileFormatInfoSize) || r.U32(value) < kFileFormatInfoSize) {
          return fail(fmt::format("file format info at 0x{:X} lies outside the file", value));
        }
        h.encryption = r.U16(value + 4);
        h.compression = r.U16(value + 6);
        have_format = true;
        break;
      case kHeaderEntryPoint:
        h.entry_point = value;
        have_entry = true;
        break;
      case kHeaderImageBaseAddress:
        base_from_header = value;
        have_base = true;
        break;
      case kHeaderDefaultStackSize: h.stack_size = value; break;
      default: break;  // headers this loader has no use for
    }
  }
  if (!have_format) return fail("no file format info header");
  if (!have_entry) return fail("no entry point header");
  if (!r.Has(security_offset, kSecurityInfoSize) || r.U32(security_offset) < kSecurityInfoSize) {
    return fail(fmt::format("security info at 0x{:X} lies outside the file", security_offset));
  }
  h.image_size = r.U32(security_offset + 4);
  h.image_base = r.U32(security_offset + 8);
  if (have_base && base_from_header != h.image_base) {
    return fail(fmt::format("image base 0x{:08X} of the header differs from load address 0x{:08X}", base_from_header,
                            h.image_base));
  }
  if (h.basefile_offset < kFixedHeaderSize || h.basefile_offset > file.size()) {
    return fail(fmt::format("basefile offset 0x{:X} lies outside the file", h.basefile_offset));
  }
  h.basefile_size = uint32_t(file.size() - h.basefile_offset);
  return h;
}

std::optional<ImageHeader> Load(std::span<const uint8_t> file, const PPCImageInfo& info, Memory& memory,
                                std::string* error) {
  auto fail = [&](std::string why) -> std::optional<ImageHeader> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  auto h = Parse(file, error);
  if (!h) return std::nullopt;
  if (h->encryption != 0) return fail(fmt::format("the basefile is encrypted (type {}); only raw images load", h->encryption));
  if (h->compression != 0) {
    return fail(fmt::format("the basefile is compressed (type {}); only raw images load", h->compression));
  }
  if (h->image_base != info.image_base) {
    return fail(fmt::format("image base 0x{:08X}, expected 0x{:08X}", h->image_base, info.image_base));
  }
  if (h->image_size != info.image_size) {
    return fail(fmt::format("image size 0x{:X}, expected 0x{:X}", h->image_size, info.image_size));
  }
  if (h->basefile_size > h->image_size) {
    return fail(fmt::format("basefile of 0x{:X} bytes is larger than the image (0x{:X})", h->basefile_size, h->image_size));
  }
  if (h->entry_point < info.code_base || h->entry_point >= info.code_base + info.code_size || (h->entry_point & 3)) {
    return fail(fmt::format("entry point 0x{:08X} lies outside the code range", h->entry_point));
  }
  if (!memory.IsAccessible(h->image_base, h->image_size, Protect::kReadWrite)) {
    return fail(fmt::format("the image range 0x{:08X}+0x{:X} is not mapped", h->image_base, h->image_size));
  }
  uint8_t* dst = memory.Translate(h->image_base);
  std::memcpy(dst, file.data() + h->basefile_offset, h->basefile_size);
  std::memset(dst + h->basefile_size, 0, h->image_size - h->basefile_size);
  return h;
}

}  // namespace rex::xex
