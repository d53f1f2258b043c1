// A frame that uploads a full-screen picture: a 1280 x 720 RGB picture into a 32-bit slot
// (DrawSlotUpload), drawn once, the frame presented unpaced; two pictures take turns, so every
// row changes every frame. The CPU column is the title
// thread's; goal 1.5 ms on the null plug-in, 5 ms on the gl plug-in.
#include <benchmark/benchmark.h>

#include <string>

#include "rex/core/guest.h"
#include "tests/support/draw_session.h"
#include "title/render2d/render2d.h"

namespace {

constexpr uint32_t kSlot = 7, kWidth = 1280, kHeight = 720, kPitch = 3 * kWidth;

struct Session : quarn::test::DrawSession {
  explicit Session(const char* plugin) : DrawSession(plugin) {
    env.Call(DrawSlotCreate, kSlot, kWidth, kHeight, 32u);
    for (uint32_t k = 0; k < 2; ++k) {
      pictures[k] = env.heap().Alloc(kPitch * kHeight);
      uint8_t* p = rex::GuestHost(env.base(), pictures[k]);
      for (uint32_t i = 0; i < kPitch * kHeight; ++i) p[i] = uint8_t(i * (7 + k) + (i >> 11));
    }
  }
  void Frame() {
    env.Call(DrawFrameBegin, 1u);
    env.Call(DrawSlotUpload, pictures[frames++ % 2], kSlot, kWidth, kHeight, kPitch, 0u, 24u);
    env.Call(DrawSlotRect, kSlot, 0u, 0u, int32_t(kWidth), int32_t(kHeight), 0, 0, 0xFFFFFFu, 255, 1u);
    env.Call(DrawFrameEnd);
  }

  uint32_t pictures[2] = {};
  uint64_t frames = 0;
};

void BM_PictureUploadFrameNull(benchmark::State& state) {
  Session s("null");
  for (auto _ : state) s.Frame();
}

void BM_PictureUploadFrameGl(benchmark::State& state) {
  Session s("gl");
  if (s.gfx->plugin_name() != std::string("gl")) {
    state.SkipWithError("no GL context under the offscreen driver");
    return;
  }
  for (auto _ : state) s.Frame();
}

BENCHMARK(BM_PictureUploadFrameNull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureUploadFrameGl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
