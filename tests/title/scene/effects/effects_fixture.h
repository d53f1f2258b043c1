#pragma once
// The effect slots on the gl plug-in: the built image, the game state and the scene's blocks,
// slots set through their script variables and drawn through SceneDrawEffectSlot.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "rex/crt/crt.h"
#include "tests/title/render2d/draw_fixture.h"
#include "title/render2d/image_data.h"
#include "title/scene/effects/effects.h"
#include "title/scene/scene.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::test {

using scene::SceneEffectParams;
using scene::SceneListRecord;
using scene::SceneShard;

class EffectTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    env.Call(GameAllocState);
    env.Call(SceneInit);
    // SceneInit takes these blocks once it is built whole; until then the fixture gives them.
    EnsureBlock(gSceneListWork, scene::kListWorkBytes);
    EnsureBlock(gSceneShardCells, scene::kShardCellsBytes);
    ASSERT_NE(env.Read32(gSceneBuffers), 0u);
  }

  void EnsureBlock(uint32_t pointer, uint32_t bytes) {
    if (!env.Read32(pointer)) env.Write32(pointer, env.heap().Alloc(bytes, true));
  }

  int32_t Var(uint32_t n) { return int32_t(env.Read32(env.Read32(gScriptVars) + 4 * n)); }
  void SetVar(uint32_t n, int32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, uint32_t(v)); }
  bool Flag(uint32_t n) { return env.Call(GameTestFlag, n).u32() != 0; }

  // Effect slot k's words (by their number in the slot record), handler and texture slot.
  void SetSlot(uint32_t k, uint32_t handler, uint32_t texture,
               std::initializer_list<std::pair<uint32_t, int32_t>> words) {
    for (uint32_t i = 0; i < scene::kVarSlotStride; ++i) SetVar(scene::kVarSlotBase + 20 * k + i, 0);
    SetVar(scene::kVarSlotBase + 20 * k + scene::kSlotHandler, int32_t(handler));
    SetVar(scene::kVarSlotTexture + k, int32_t(texture));
    for (auto [w, v] : words) SetVar(scene::kVarSlotBase + 20 * k + w, v);
  }
  void SetWord(uint32_t k, uint32_t word, int32_t v) { SetVar(scene::kVarSlotBase + 20 * k + word, v); }

  // One frame with slot k drawn into it, cleared to black first.
  void DrawSlot(uint32_t k, bool clear = true) {
    if (clear) env.Call(DrawFrameBegin, 1u);
    gfx->draw_log()->Clear();
    env.Call(SceneDrawEffectSlot, k);
  }

  SceneEffectParams& Params() { return rex::GuestRef<SceneEffectParams>(base, gSceneEffectParams); }
  uint32_t Texture(uint32_t s) { return Slot(s).texture; }
  uint32_t PixelShader(uint32_t pair) { return env.Read32(gDrawPixelShaders + 4 * pair); }
  std::vector<const rex::gpu::DrawLogEntry*> Draws() { return Calls("D3DDevice_DrawVerticesUP"); }

  // A picture of w x h in slot s: `rgb` everywhere, with a 16 x 16 marker of `mark` at (mx, my).
  void Picture(uint32_t s, uint32_t w, uint32_t h, uint32_t rgb, uint32_t mark = 0, uint32_t mx = 0, uint32_t my = 0) {
    env.Call(DrawSlotCreate, s, w, h, 32u);
    Fill(s, 0, 0, w, h, 0xFF000000u | rgb);
    if (mark) Fill(s, mx, my, 16, 16, 0xFF000000u | mark);
  }

  uint32_t ShardCells() { return env.Read32(gSceneShardCells); }
  SceneShard& Shard(uint32_t k) { return rex::GuestRef<SceneShard>(base, ShardCells() + sizeof(SceneShard) * k); }
  void Seed(uint32_t seed) { env.Call(srand, seed); }
};

}  // namespace quarn::test
