#pragma once
// The screens' drawing on the gl plug-in with the built image: every drawn quad read back from
// the draw log as its slot, texel corner, screen rectangle, alpha and shading level.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "tests/title/render2d/draw_fixture.h"
#include "title/render2d/image_data.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"
#include "title/screens/globals.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::test {

// One draw: `slot` -1 for an untextured one; positions as the caller gave them.
struct Drawn {
  int slot, u, v, x0, y0, x1, y1;
  uint32_t alpha;
  int level = -1;  // the shaded draws' level, else -1
  size_t vertices = 4;
  bool operator==(const Drawn&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  o << "{slot " << d.slot << " uv " << d.u << "," << d.v << " (" << d.x0 << "," << d.y0 << ")-(" << d.x1 << "," << d.y1
    << ") a " << d.alpha;
  if (d.level >= 0) o << " level " << d.level;
  return o << "}";
}

class ScreensDrawTest : public DrawTest {
 protected:
  // Slots of 2048 x 1024 texels that the test draws from.
  void SetUpSlots(std::initializer_list<uint32_t> slots) {
    env.Call(GameAllocState);
    env.Call(SceneInit);  // the scene's work buffer, which the backdrop pieces fill
    for (uint32_t s : slots) {
      env.Call(DrawSlotCreate, s, 2048u, 1024u, 32u);
      slots_.push_back(s);
    }
    env.Call(DrawFrameBegin, 1u);
  }
  void TearDown() override {
    env.Call(DrawFrameEnd);
    DrawTest::TearDown();
  }
  uint32_t Var(uint32_t n) { return env.Read32(env.Read32(gScriptVars) + 4 * n); }
  void SetVar(uint32_t n, uint32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, v); }
  void SetFlag(uint32_t n, bool on) { env.Call(GameSetFlag, n, uint32_t(on)); }
  float F(uint32_t a) { return rex::GuestReadF32(base, a); }

  // The quads that `draw` makes, in order.
  template <typename F>
  std::vector<Drawn> Draws(F draw) {
    gfx->draw_log()->Clear();
    draw();
    std::vector<Drawn> out;
    int level = -1;
    for (const auto& e : gfx->draw_log()->entries()) {
      if (e.call == "D3DXConstantTable_SetFloat") level = int(std::lround(255.0f - e.floats.at(0) * 255.0f));
      if (e.call != "D3DDevice_DrawVerticesUP") continue;
      Drawn d{-1, 0, 0, 0, 0, 0, 0, 0, level, e.vertices.size()};
      level = -1;
      bool textured = e.state.fvf == kDrawFvfVertex;
      float o = textured ? render2d::kPixelOffset : 0.0f;
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f, u = 1e9f, v = 1e9f;
      for (const auto& p : e.vertices) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        u = std::min(u, p.tex[0][0] * 2048), v = std::min(v, p.tex[0][1] * 1024);
      }
      if (textured) {
        for (uint32_t s : slots_) {
          if (e.state.textures[0] == uint32_t(Slot(s).texture)) d.slot = int(s);
        }
        d.u = int(std::lround(u)), d.v = int(std::lround(v));
      }
      d.x0 = int(std::lround(x0 + o)), d.y0 = int(std::lround(y0 + o));
      d.x1 = int(std::lround(x1 + o)), d.y1 = int(std::lround(y1 + o));
      d.alpha = e.vertices.empty() ? 0 : e.vertices[0].diffuse >> 24;
      out.push_back(d);
    }
    return out;
  }

  std::vector<uint32_t> slots_;
};

// A sprite of `w` by `h` at (x, y).
inline Drawn At(int slot, int u, int v, int x, int y, int w, int h, uint32_t alpha, int level = -1) {
  return Drawn{slot, u, v, x, y, x + w, y + h, alpha, level};
}
// An untextured rectangle.
inline Drawn Rect(int x, int y, int w, int h, uint32_t alpha) { return Drawn{-1, 0, 0, x, y, x + w, y + h, alpha}; }

}  // namespace quarn::test
