/*
 * Converts pictures between PNG, a tightly packed RGBA buffer and the title's image files.
 * Encoding writes an 8-byte header of four 16-bit fields (width, height, bits, plain flag) and
 * then the pixels in the chosen form; decoding lets the title's own header parser locate the
 * pixels and palette and undoes the channel order. Both sides must change together, since each
 * form has its own byte order. Functions that fail write the reason through `error`, which must
 * not be null.
 */
#include "tools/quarn_data/image_codec.h"

#include <png.h>

#include <map>

#include "title/render2d/render2d.h"

namespace quarn::tools {

namespace {

// Low byte first, and bits above 16 are dropped: 300 becomes 2C 01. The size check in
// EncodeImageFile keeps width and height in range.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

}  // namespace

// The 32-bit form keeps everything, the 24-bit form loses alpha, and the plain form keeps only the
// red channel, so it suits pictures that are already grey.
std::optional<std::vector<uint8_t>> EncodeImageFile(const Picture& p, ImageForm form, std::string* error) {
  if (p.width < 1 || p.width > 0xFFFF || p.height < 1 || p.height > 0xFFFF ||
      p.rgba.size() != size_t(p.width) * p.height * 4) {
    *error = "the picture's size is not representable (1 to 65535 each way)";
    return std::nullopt;
  }
  size_t n = size_t(p.width) * p.height;
  std::vector<uint8_t> out;
  Put16(out, p.width);
  Put16(out, p.height);
  uint32_t bits = form == ImageForm::k32 ? 32 : form == ImageForm::k24 ? 24 : 8;
  Put16(out, bits);
  // Palette and plain files both say 8 bits; this flag tells them apart.
  Put16(out, form == ImageForm::kPlain8 ? 1 : 0);
  const uint8_t* px = p.rgba.data();
  switch (form) {
    case ImageForm::k32:
      for (size_t i = 0; i < n; ++i) out.insert(out.end(), {px[4 * i + 3], px[4 * i], px[4 * i + 1], px[4 * i + 2]});
      break;
    case ImageForm::k24:
      for (size_t i = 0; i < n; ++i) out.insert(out.end(), {px[4 * i + 2], px[4 * i + 1], px[4 * i]});
      break;
    case ImageForm::kPlain8:
      for (size_t i = 0; i < n; ++i) out.push_back(px[4 * i]);
      break;
    case ImageForm::kPalette8: {
      // Keyed by all four channels, so two colours that differ only in alpha take separate slots.
      // Slots are given in order of first appearance.
      std::map<uint32_t, uint8_t> index;
      // Pixels are gathered apart because the palette comes first in the file but is complete only
      // after the last pixel.
      std::vector<uint8_t> palette(render2d::kImagePaletteBytes, 0), pixels;
      pixels.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        uint32_t c =
            uint32_t(px[4 * i]) << 24 | uint32_t(px[4 * i + 1]) << 16 | uint32_t(px[4 * i + 2]) << 8 | px[4 * i + 3];
        auto it = index.find(c);
        if (it == index.end()) {
          // Tested before the narrowing below, where a 257th colour would wrap to slot 0.
          if (index.size() == 256) {
            *error = "more than 256 colours: no palette form";
            return std::nullopt;
          }
          uint8_t k = uint8_t(index.size());
          it = index.emplace(c, k).first;
          uint8_t* e = &palette[4 * k];
          e[0] = px[4 * i + 2], e[1] = px[4 * i + 1], e[2] = px[4 * i], e[3] = px[4 * i + 3];
        }
        pixels.push_back(it->second);
      }
      out.insert(out.end(), palette.begin(), palette.end());
      out.insert(out.end(), pixels.begin(), pixels.end());
      break;
    }
  }
  return out;
}

std::optional<Picture> DecodeImageFile(const std::vector<uint8_t>& file, std::string* error) {
  const char* why = "";
  auto info = render2d::ParseImageHeader(file.data(), file.size(), &why);
  if (!info) {
    *error = why;
    return std::nullopt;
  }
  Picture p;
  p.width = info->width;
  p.height = info->height;
  p.rgba.resize(size_t(p.width) * p.height * 4);
  for (uint32_t y = 0; y < p.height; ++y) {
    // Rows are stepped by the parser's pitch, while the output rows are packed at width * 4.
    const uint8_t* row = file.data() + info->pixels + size_t(y) * info->pitch;
    for (uint32_t x = 0; x < p.width; ++x) {
      uint8_t* o = &p.rgba[(size_t(y) * p.width + x) * 4];
      if (info->bits == 32) {
        const uint8_t* s = row + 4 * x;
        o[0] = s[1], o[1] = s[2], o[2] = s[3], o[3] = s[0];
      } else if (info->bits == 24) {
        const uint8_t* s = row + 3 * x;
        o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = 255;
      } else if (info->plain) {
        o[0] = o[1] = o[2] = row[x], o[3] = 255;
      } else {
        // Palette entries are four bytes in B, G, R, A order, so index 3 is found 12 bytes into
        // the palette.
        const uint8_t* e = file.data() + info->palette + 4 * row[x];
        o[0] = e[2], o[1] = e[1], o[2] = e[0], o[3] = e[3];
      }
    }
  }
  return p;
}

// libpng's simplified read has two steps: the first gives the size, which the buffer needs, and
// the second decodes. Setting the format between them makes libpng convert any PNG to 8-bit RGBA.
std::optional<Picture> ReadPng(const std::string& path, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = image.message[0] ? image.message : "cannot be read";
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Picture p;
  p.width = image.width;
  p.height = image.height;
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) {
    *error = image.message[0] ? image.message : "cannot be decoded";
    png_image_free(&image);
    return std::nullopt;
  }
  return p;
}

// Expects p.rgba to hold width * height * 4 bytes; the row stride of 0 tells libpng that the rows
// are packed.
bool WritePng(const std::string& path, const Picture& p, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = p.width;
  image.height = p.height;
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, p.rgba.data(), 0, nullptr)) {
    *error = image.message[0] ? image.message : "cannot be written";
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace quarn::tools
