// The heaviest effect-slot frames on the null plug-in, title side and device layer alone: the
// shatter in flight (4,608 shards: a matrix and three point transforms each, one triangle list),
// the transform effect over the whole screen (1,032 cells, a draw each) and the wave list effect
// (a 160 x 90 mesh, 89 strips). The scene frame's budget is 0.5 ms for its heaviest frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "rex/crt/crt.h"
#include "rex/gpu/graphics_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/render2d/render2d.h"
#include "title/scene/effects/effects.h"
#include "title/scene/scene.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace {

using namespace quarn::scene;

constexpr uint32_t kPic = 40;

struct Session {
  Session() {
    quarn::test::LoadBuiltImage(env);
    rex::gpu::GraphicsOptions o;
    o.plugin = "null";
    o.pace_presents = false;
    o.overlays = false;
    gfx = rex::gpu::Install(std::move(o));
    env.Call(DrawInit, 1u);
    env.Call(GameAllocState);
    env.Call(SceneInit);
    // SceneInit takes these blocks once it is built whole.
    for (auto [pointer, bytes] :
         {std::pair{gSceneListWork.addr, kListWorkBytes}, {gSceneShardCells.addr, kShardCellsBytes}}) {
      if (!env.Read32(pointer)) env.Write32(pointer, env.heap().Alloc(bytes, true));
    }
    env.Call(DrawSlotCreate, kPic, 1280u, 720u, 32u);
    SetVar(kVarSlotTexture, kPic);
  }
  ~Session() { gfx.reset(); }

  void SetVar(uint32_t n, int32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, uint32_t(v)); }
  void Slot(uint32_t handler, int32_t progress, int32_t area_w = 0, int32_t area_h = 0) {
    SetVar(kVarSlotBase + kSlotHandler, int32_t(handler));
    SetVar(kVarSlotBase + kSlotProgress, progress);
    SetVar(kVarSlotBase + kSlotAreaW, area_w);
    SetVar(kVarSlotBase + kSlotAreaH, area_h);
  }
  void Frame(benchmark::State& state) {
    for (auto _ : state) {
      state.PauseTiming();
      env.Call(DrawFrameBegin, 1u);
      state.ResumeTiming();
      env.Call(SceneDrawEffectSlot, 0u);
      state.PauseTiming();
      env.Call(DrawFrameEnd);
      state.ResumeTiming();
    }
  }

  quarn::test::GuestEnv env;
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
};

void BM_ShatterFrame(benchmark::State& state) {
  Session s;
  s.env.Call(srand, 1u);
  s.Slot(kSceneEffectShards, -1);
  s.env.Call(SceneDrawEffectSlot, 0u);
  s.Slot(kSceneEffectShards, 20);
  s.Frame(state);
  state.counters["shards"] = kShardCount;
}

void BM_ShatterBuild(benchmark::State& state) {
  Session s;
  s.Slot(kSceneEffectShards, -1);
  s.Frame(state);
}

void BM_TransformFrame(benchmark::State& state) {
  Session s;
  s.Slot(kSceneEffectTransformA, 0, 1280, 720);
  s.SetVar(kVarSlotBase + kSlotAngle, 3000);
  s.Frame(state);
}

void BM_WaveListFrame(benchmark::State& state) {
  Session s;
  s.env.Call(SceneListAClear);
  for (int i = 0; i < 4; ++i) s.env.Call(SceneListAAdd, 15, 8 + i, 4096 * i, 300, 700 + 50 * i);
  s.Slot(kSceneEffectListA, 255);
  s.Frame(state);
}

BENCHMARK(BM_ShatterFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShatterBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveListFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
