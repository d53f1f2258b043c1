#pragma once
// The rendering layer on the offscreen GL with the built image and the game state, and the
// quads of the draw log read back as screen and texel rectangles.
#include <cmath>
#include <vector>

#include "tests/title/render2d/draw_fixture.h"
#include "tests/title/scene/fields/fields_fixture.h"
#include "title/render2d/image_data.h"

namespace quarn::test {

// One textured quad of DrawSlotRect (corners down first) or DrawSlotRectScaled (across first).
struct LoggedQuad {
  bool scaled;
  int left, top, right, bottom;  // screen edges
  int u, v, w, h;                // texels
  uint32_t texture, colour;
  bool operator==(const LoggedQuad&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const LoggedQuad& q) {
  return o << (q.scaled ? "scaled" : "plain") << " (" << q.left << ", " << q.top << ")-(" << q.right << ", " << q.bottom
           << ") texels (" << q.u << ", " << q.v << ", " << q.w << ", " << q.h << ") texture " << q.texture
           << " colour " << std::hex << q.colour << std::dec;
}

class FieldsDrawTest : public WithVars<DrawTest> {
 protected:
  void SetUp() override {
    WithVars<DrawTest>::SetUp();
    env.Call(GameAllocState);
  }
  uint32_t Texture(uint32_t slot) { return uint32_t(Slot(slot).texture); }
  void Clear() { gfx->draw_log()->Clear(); }
  // The textured quads drawn since the last Clear, with texels counted in the slot's texture.
  std::vector<LoggedQuad> Quads(uint32_t slot) {
    std::vector<LoggedQuad> out;
    const float o = render2d::kPixelOffset;
    const float aw = Slot(slot).alloc_width_f, ah = Slot(slot).alloc_height_f;
    for (auto* d : Calls("D3DDevice_DrawVerticesUP")) {
      if (d->vertices.size() != 4 || d->args[4] != 36) continue;
      const auto &a = d->vertices[0], &b = d->vertices[1], &z = d->vertices[3];
      auto px = [&](float f) { return int(std::lround(f + o)); };
      auto tx = [&](float f, float size) { return int(std::lround(f * size)); };
      int u0 = tx(a.tex[0][0], aw), v0 = tx(a.tex[0][1], ah);
      out.push_back({b.x != a.x, px(a.x), px(a.y), px(z.x), px(z.y), u0, v0, tx(z.tex[0][0], aw) - u0,
                     tx(z.tex[0][1], ah) - v0, d->state.textures[0], a.diffuse});
    }
    return out;
  }
  static uint32_t Argb(uint32_t alpha, uint32_t rgb) { return (alpha > 255 ? 255 : alpha) << 24 | rgb; }
};

}  // namespace quarn::test
