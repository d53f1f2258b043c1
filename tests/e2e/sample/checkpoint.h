// Comparing what the sample game shows with its reference pictures, shared by the sample's tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/sample/sample_game.h"
#include "tools/quarn_data/image_codec.h"

namespace quarn::test {

// The back buffer as a picture, made opaque: the references carry no alpha.
inline tools::Picture SeenPicture(SampleGame& game) {
  tools::Picture p;
  p.rgba = game.gfx().ReadBackBuffer(&p.width, &p.height);
  for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
  return p;
}

inline std::filesystem::path ReferencePicture(const std::string& name) {
  return std::filesystem::path(QUARN_E2E_SOURCE_DIR) / "reference" / (name + ".png");
}

// Pixels of two pictures of one size that differ by more than `tolerance` in a colour channel,
// among those `counts` takes (all of them when it is empty); `counted` gets how many it took.
inline size_t DifferingPixels(const tools::Picture& seen, const tools::Picture& want, int tolerance,
                              const std::function<bool(int x, int y)>& counts = {}, size_t* counted = nullptr) {
  size_t off = 0, taken = 0;
  for (size_t i = 0; i < seen.rgba.size(); i += 4) {
    int x = int(i / 4 % size_t(seen.width)), y = int(i / 4 / size_t(seen.width));
    if (counts && !counts(x, y)) continue;
    ++taken;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(seen.rgba[i + c]) - int(want.rgba[i + c])) > tolerance) {
        ++off;
        break;
      }
    }
  }
  if (counted) *counted = taken;
  return off;
}

}  // namespace quarn::test
