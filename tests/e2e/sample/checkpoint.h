// Comparing what the sample game shows with its reference pictures, shared by the sample's tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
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

// QUARN_UPDATE_REFERENCES=1 makes the pictures seen the new references.
inline bool UpdatingReferences() { return std::getenv("QUARN_UPDATE_REFERENCES") != nullptr; }

// The picture seen, written beside the build as seen/NAME.png for a failure to point at.
inline std::filesystem::path WriteSeen(const tools::Picture& seen, const std::string& name) {
  std::filesystem::path dir = QUARN_E2E_BINARY_DIR "/seen";
  std::filesystem::create_directories(dir);
  std::filesystem::path out = dir / (name + ".png");
  std::string error;
  tools::WritePng(out.string(), seen, &error);
  return out;
}

// The frame on screen against reference/NAME.png: a failure when more than 0.2 % of the pixels
// `counts` takes (all of them when it is empty) differ by more than `tolerance`. While the
// references are updated it writes the picture as the reference instead (when `update` is set).
inline void ExpectLikeReference(SampleGame& game, const std::string& name, int tolerance,
                                const std::function<bool(int x, int y)>& counts = {}, bool update = true) {
  SCOPED_TRACE(name);
  tools::Picture seen = SeenPicture(game);
  ASSERT_EQ(size_t(seen.width) * seen.height * 4, seen.rgba.size());
  std::string error;
  std::filesystem::path ref = ReferencePicture(name);
  if (UpdatingReferences()) {
    if (update) {
      ASSERT_TRUE(tools::WritePng(ref.string(), seen, &error)) << error;
    }
    return;
  }
  auto want = tools::ReadPng(ref.string(), &error);
  ASSERT_TRUE(want) << error;
  size_t pixels = seen.rgba.size() / 4, off = pixels, counted = pixels;
  if (want->width == seen.width && want->height == seen.height) {
    off = DifferingPixels(seen, *want, tolerance, counts, &counted);
  }
  if (off > counted / 500) {
    ADD_FAILURE() << "frame " << game.frame() << ": " << name << " differs from " << ref << " in " << off << " of "
                  << counted << " pixels; seen: " << WriteSeen(seen, name);
  }
}

}  // namespace quarn::test
