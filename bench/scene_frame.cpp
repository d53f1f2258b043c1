// The scene frame with all eight picture entries shown: each a multi-part picture of 8 by 12
// cells with blink and talk parts, half of them turned and scaled, one with the extra layer, on
// the null plug-in, so that the time is the title side and the device layer alone. Goal: under
// 0.5 ms a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "rex/gpu/graphics_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/null_graphics.h"
#include "title/render2d/render2d.h"
#include "title/scene/core/core.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "tools/quarn_data/part_list.h"

namespace {

quarn::data::PartSpec Block(uint32_t tag, uint16_t col, uint16_t row, uint16_t cols, uint16_t rows) {
  quarn::data::PartSpec p{tag, col, row, cols, rows, {}};
  for (uint32_t i = 0; i < uint32_t(cols) * rows; ++i) p.cells.push_back({uint8_t(i % cols), uint8_t(i / cols)});
  return p;
}

struct Session {
  Session() {
    gfx = quarn::test::InstallNullGraphics();
    quarn::test::LoadBuiltImage(env);
    env.Call(DrawInit, 1u);
    env.Call(GameAllocState);
    env.Call(SceneInit);
    quarn::data::PartListSpec plan{64, 192, {Block(1, 0, 0, 8, 12)}};
    for (uint32_t f = 0; f < 3; ++f) plan.parts.push_back(Block(0x30000000 + f, 2, 3, 4, 1));
    for (uint32_t f = 0; f < 4; ++f) plan.parts.push_back(Block(0x40000000 + f, 3, 5, 2, 1));
    auto list = quarn::data::EncodePartList(plan);
    uint32_t buffer = env.Read32(gDrawImageBuffer);
    std::memcpy(rex::GuestHost(env.base(), buffer), list.data(), list.size());
    env.Call(DrawSlotCreate, 28u, 256u, 256u, 32u);
    for (uint32_t k = 0; k < 8; ++k) {
      uint32_t slot = 4 + k, v = 2600 + 20 * k;
      env.Call(DrawSlotCreate, slot, 256u, 256u, 32u);
      env.Call(ScenePartsSet, slot, buffer);
      Var(v + 0, 100 + 150 * k);
      Var(v + 1, 500);
      Var(v + 4, k % 2 ? 2000 * k : 0);
      Var(v + 5, k % 2 ? 900 : 1000);
      Var(v + 6, k % 2 ? 900 : 1000);
      Var(v + 7, 255);
      Var(v + 8, 0xFFFFFF);
      Var(v + 10, 10 + k);
      Var(1850 + k, slot);
      env.Call(GameSetFlag, 2410 + k, 1u);
    }
    Var(2880, 0xFFFFFFFF);
    Var(2878, 255);
    Var(2879, 255);
    Var(2863, 1);
    Var(2864, 1000);
  }
  void Var(uint32_t n, uint32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, v); }

  quarn::test::GuestEnv env;
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
};

void SceneFrameEightEntries(benchmark::State& state) {
  Session s;
  for (auto _ : state) {
    s.env.Call(DrawFrameBegin, 1u);
    s.env.Call(SceneFrame);
    s.env.Call(DrawFrameEnd);
  }
}
BENCHMARK(SceneFrameEightEntries)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
