#pragma once
// The title's image files (a little-endian header of width, height, bits per pixel and a plain
// flag, then a palette and pixels) from PNG pictures, and back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::tools {

// 8-bit RGBA rows, top row first.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

enum class ImageForm {
  k32,        // alpha, red, green, blue
  k24,        // blue, green, red (alpha dropped)
  kPalette8,  // up to 256 colours: a palette of blue, green, red, alpha and index bytes
  kPlain8,    // one 8-bit value a pixel (the red channel): masks and ramps
};

// Sizes from 1 to 65535 are representable; a picture of more than 256 colours has no palette
// form. Both give nothing and the reason in `error`.
std::optional<std::vector<uint8_t>> EncodeImageFile(const Picture& picture, ImageForm form, std::string* error);
// Through the title's own parse of the header; a plain 8-bit image reads as grey, opaque.
std::optional<Picture> DecodeImageFile(const std::vector<uint8_t>& file, std::string* error);

std::optional<Picture> ReadPng(const std::string& path, std::string* error);
bool WritePng(const std::string& path, const Picture& picture, std::string* error);

}  // namespace quarn::tools
