#pragma once
// The scene on the gl plug-in: the built image, the game state, the scene's blocks, and helpers
// for script variables, flags, part lists in the image read buffer and single-colour entries.
#include <cstring>
#include <vector>

#include "tests/title/render2d/draw_fixture.h"
#include "title/scene/core/core.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "tools/quarn_data/part_list.h"

namespace quarn::test {

class SceneTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    env.Call(GameAllocState);
    env.Call(SceneInit);
  }
  uint32_t Var(uint32_t n) { return env.Read32(env.Read32(gScriptVars) + 4 * n); }
  void SetVar(uint32_t n, uint32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, v); }
  void SetFlag(uint32_t n, bool on) { env.Call(GameSetFlag, n, uint32_t(on)); }
  bool Flag(uint32_t n) { return env.Call(GameTestFlag, n).u32() != 0; }
  float F(uint32_t addr) { return rex::GuestReadF32(base, addr); }
  DrawVertex& Vertex(uint32_t i) { return rex::GuestRef<DrawVertex>(base, env.Read32(gSceneVertexWork) + 36 * i); }
  uint32_t Param(scene::EntryWord w) { return scene::EntryParam(base, w); }

  // The list at `offset` in the image read buffer, where the parts-load command reads it.
  uint32_t PutList(const data::PartListSpec& plan, uint32_t offset = 0) {
    auto bytes = data::EncodePartList(plan);
    uint32_t at = env.Read32(gDrawImageBuffer) + offset;
    std::memcpy(rex::GuestHost(base, at), bytes.data(), bytes.size());
    return at;
  }
  static data::PartSpec Block(uint32_t tag, uint16_t col, uint16_t row, uint16_t cols, uint16_t rows) {
    data::PartSpec p{tag, col, row, cols, rows, {}};
    for (uint32_t i = 0; i < uint32_t(cols) * rows; ++i) p.cells.push_back({uint8_t(i % cols), uint8_t(i / cols)});
    return p;
  }

  // Entry k shows slot 4 + k, one colour, as one part of cols x rows cells of 16 pixels with its
  // top-left corner at (x, y), at its own level.
  void SolidEntry(uint32_t k, uint32_t argb, int32_t x, int32_t y, uint32_t level, uint16_t cols = 4,
                  uint16_t rows = 4) {
    uint32_t slot = 4 + k;
    env.Call(DrawSlotCreate, slot, 256u, 256u, 32u);
    Fill(slot, 0, 0, 0, 0, argb);
    env.Call(ScenePartsSet, slot, PutList({0, 0, {Block(1, 0, 0, cols, rows)}}));
    const uint32_t v = 2600 + 20 * k;
    for (uint32_t i = 0; i < 20; ++i) SetVar(v + i, 0);
    SetVar(v + 0, uint32_t(x));
    SetVar(v + 1, uint32_t(y));
    SetVar(v + 7, 255);
    SetVar(v + 8, 0xFFFFFF);
    SetVar(v + 10, level);
    SetVar(1850 + k, slot);
    SetFlag(2410 + k, true);
  }
};

}  // namespace quarn::test
