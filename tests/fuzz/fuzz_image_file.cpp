// Image files from game data: the header parse, then the texel conversion the upload does,
// over exactly the bytes the parse accepted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "title/render2d/render2d.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto info = quarn::render2d::ParseImageHeader(data, size);
  if (!info) return 0;
  // Read every pixel the layout names, as the upload into a 32-bit slot does.
  uint32_t sum = 0;
  uint32_t bpp = info->bits / 8;
  for (uint32_t y = 0; y < info->height; ++y) {
    const uint8_t* row = data + info->pixels + size_t(y) * info->pitch;
    for (uint32_t x = 0; x < info->width; ++x) {
      const uint8_t* p = row + size_t(x) * bpp;
      sum += info->palette ? data[info->palette + 4 * p[0] + 3] : p[bpp - 1];
    }
  }
  volatile uint32_t sink = sum;
  (void)sink;
  return 0;
}
