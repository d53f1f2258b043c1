// The effect slots: a slot's script variables copied into the parameter block, its handler called
// through the table, and the common set-up that turns the view into clipped rectangles.
#include <bit>
#include <mutex>
#include <set>

#include "rex/core/call.h"
#include "title/render2d/globals.h"
#include "title/scene/effects/effects.h"
#include "title/scene/scene.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::scene::effects {

bool FirstTimeFor(const std::string& key) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  std::lock_guard lock(mutex);
  return logged.insert(key).second;
}

void LogOnce(const std::string& key, const std::string& message) {
  if (FirstTimeFor(key)) Log()->Write(rex::log::Level::kError, message);
}

int32_t Var(uint8_t* base, uint32_t n) {
  return int32_t(rex::GuestRead32(base, rex::GuestRead32(base, gScriptVars) + 4 * n));
}

float ImageFloat(uint8_t* base, uint32_t addr) { return std::bit_cast<float>(rex::GuestRead32(base, addr)); }

uint32_t SlotRecord(uint8_t* base, int32_t slot) {
  uint32_t table = rex::GuestRead32(base, gDrawSlots);
  if (!table || slot < 0 || uint32_t(slot) >= kDrawSlotCount) return 0;
  return table + uint32_t(slot) * sizeof(DrawTextureSlot);
}

}  // namespace quarn::scene::effects

using namespace quarn::scene;
using namespace quarn::scene::effects;

namespace {

// The image size of a texture slot; a number outside 0-199 reads as an empty picture.
void ImageSize(uint8_t* base, int32_t slot, rex::be<int32_t>& w, rex::be<int32_t>& h) {
  uint32_t rec = SlotRecord(base, slot);
  if (!rec) {
    LogOnce("effect texture", "effect slots: texture slot {} is outside 0-199; drawn as empty", slot);
    w = 0;
    h = 0;
    return;
  }
  const auto& s = rex::GuestRef<DrawTextureSlot>(base, rec);
  w = int32_t(s.image_width);
  h = int32_t(s.image_height);
}

// Selector word s applies to slot k when its target field names k and its placement is set.
bool Applies(int32_t s, uint32_t k) { return ((uint32_t(s) >> 4) & 15) == (1u << k) && ((uint32_t(s) >> 8) & 15) != 0; }

// The effect slot (0-3) that a one-bit field names, or -1.
int32_t FieldSlot(uint32_t field) {
  switch (field) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
  }
}

uint32_t Lower(uint32_t v, uint32_t limit) { return limit != 0 && v > limit ? limit : v; }

struct Rect {
  int32_t u, v, w, h;
};
struct Clipped {
  int32_t u, v, w, h, dx, dy, dw, dh;
};

// The part of the source rectangle that a window of the picture's size (W x H) at the origin
// sees, and where on the screen it lands; false when it misses the window.
bool Clip(Rect r, int32_t W, int32_t H, Clipped& out) {
  int32_t u = r.u, v = r.v, w = r.w, h = r.h;
  if (!(u < W && Add(u, w) >= 0 && v < H && Add(v, h) >= 0)) return false;
  int32_t dx = 0, dy = 0, dw = W, dh = H;
  if (u < 0) {
    dw = Div(Mul(W, Add(u, w)), w);
    dx = Sub(W, dw);
    w = Add(u, w);
    u = 0;
  }
  if (v < 0) {
    dh = Div(Mul(Add(v, h), H), h);
    dy = Sub(H, dh);
    h = Add(v, h);
    v = 0;
  }
  if (W <= Add(u, w)) {
    dw = Div(Mul(Sub(W, u), dw), w);
    w = Sub(W, u);
  }
  if (H <= Add(v, h)) {
    dh = Div(Mul(Sub(H, v), dh), h);
    h = Sub(H, v);
  }
  out = {u, v, w, h, dx, dy, dw, dh};
  return true;
}

}  // namespace

PPC_FUNC(SceneDrawEffectSlot) {
  rex::Args a(ctx, base);
  uint32_t k = a.u32(1);
  if (k >= kSceneEffectSlots) {
    LogOnce("effect slot", "SceneDrawEffectSlot: effect slot {} is outside 0-3; not drawn", k);
    return;
  }
  auto word = [&](uint32_t i) { return Var(base, kVarSlotBase + kVarSlotStride * k + i); };
  int32_t ox = Var(base, kVarSlotOffset + 2 * k), oy = Var(base, kVarSlotOffset + 2 * k + 1);
  SceneEffectParams& p = Params(base);
  p.x = Add(word(kSlotX), ox);
  p.y = Add(word(kSlotY), oy);
  p.areaX = word(kSlotAreaX);
  p.areaY = word(kSlotAreaY);
  p.areaLeft = Add(word(kSlotAreaX), ox);
  p.areaTop = Add(word(kSlotAreaY), oy);
  p.areaW = word(kSlotAreaW);
  p.areaH = word(kSlotAreaH);
  p.zoom = word(kSlotZoom);
  p.progress = word(kSlotProgress);
  p.handler = word(kSlotHandler);
  p.viewMode = word(kSlotViewMode);
  p.angle = word(kSlotAngle);
  p.texture = Var(base, kVarSlotTexture + k);
  ImageSize(base, p.texture, p.picW, p.picH);
  p.clipW = Var(base, kVarSlotClip + 2 * k);
  p.clipH = Var(base, kVarSlotClip + 2 * k + 1);
  int32_t sa = Var(base, kVarSelectorA), sb = Var(base, kVarSelectorB);
  p.selector = Applies(sa, k) ? sa : Applies(sb, k) ? sb : 0;

  uint32_t handler = uint32_t(int32_t(p.handler));
  if (handler >= kSceneEffectHandlerCount) {
    LogOnce("effect handler", "SceneDrawEffectSlot: slot {} names handler {}, outside 0-{}; not drawn", k,
            int32_t(p.handler), kSceneEffectHandlerCount - 1);
    return;
  }
  rex::CallIndirect(ctx, base, rex::GuestRead32(base, gSceneEffectTable + 4 * handler));
}

PPC_FUNC(SceneEffectSetup) {
  SceneEffectParams& p = Params(base);
  uint32_t s = uint32_t(int32_t(p.selector));
  if (int32_t k = FieldSlot((s >> 4) & 15); k >= 0) {
    p.texture = Var(base, kVarSlotTexture + uint32_t(k));
    ImageSize(base, p.texture, p.picW, p.picH);
  }
  if (int32_t k = FieldSlot(s & 15); k >= 0) {
    p.texture2 = Var(base, kVarSlotTexture + uint32_t(k));
    ImageSize(base, p.texture2, p.pic2W, p.pic2H);
  }
  uint32_t clipW = uint32_t(int32_t(p.clipW)), clipH = uint32_t(int32_t(p.clipH));
  p.picW = int32_t(Lower(uint32_t(int32_t(p.picW)), clipW));
  p.pic2W = int32_t(Lower(uint32_t(int32_t(p.pic2W)), clipW));
  p.picH = int32_t(Lower(uint32_t(int32_t(p.picH)), clipH));
  p.pic2H = int32_t(Lower(uint32_t(int32_t(p.pic2H)), clipH));
  const int32_t W = p.picW, H = p.picH;

  // The source rectangle of the view; the bit of 8 only changes the seam below.
  uint32_t mode = uint32_t(int32_t(p.viewMode));
  uint32_t view = mode < 12 ? (mode & 7) : 4;
  switch (view) {
    case 0:
      p.srcX = int32_t(p.x);
      p.srcY = int32_t(p.y);
      p.srcW = W;
      p.srcH = H;
      break;
    case 1:
    case 3:
      p.srcX = int32_t(p.areaLeft);
      p.srcY = int32_t(p.areaTop);
      p.srcW = int32_t(p.areaW);
      p.srcH = int32_t(p.areaH);
      if (view == 3) {
        p.dstX = 0;
        p.dstY = 0;
        p.dstW = 1280;
        p.dstH = 720;
        return;
      }
      break;
    case 2: {
      uint32_t z = p.zoom == 0 ? 1000u : uint32_t(int32_t(p.zoom));
      int32_t sw = int32_t(uint32_t(Mul(W, 1000)) / z), sh = int32_t(uint32_t(Mul(H, 1000)) / z);
      p.srcX = Sub(p.x, sw / 2);
      p.srcY = Sub(p.y, sh / 2);
      p.srcW = sw;
      p.srcH = sh;
      break;
    }
    default: break;  // the four words the block holds
  }
  const Rect first{p.srcX, p.srcY, p.srcW, p.srcH};

  switch ((s >> 8) & 15) {
    case 0:
      p.src2W = 0;
      p.src2H = 0;
      break;
    case 1: p.src2X = first.u, p.src2Y = Add(first.v, H), p.src2W = first.w, p.src2H = first.h; break;
    case 2: p.src2X = first.u, p.src2Y = Sub(first.v, H), p.src2W = first.w, p.src2H = first.h; break;
    case 3: p.src2X = Add(first.u, W), p.src2Y = first.v, p.src2W = first.w, p.src2H = first.h; break;
    case 4: p.src2X = Sub(first.u, W), p.src2Y = first.v, p.src2W = first.w, p.src2H = first.h; break;
    default: break;  // the four words the block holds
  }

  p.dstW = 0;
  p.dstH = 0;
  if (Clipped c; Clip(first, W, H, c)) {
    p.srcX = c.u, p.srcY = c.v, p.srcW = c.w, p.srcH = c.h;
    p.dstX = c.dx, p.dstY = c.dy, p.dstW = c.dw, p.dstH = c.dh;
  }

  p.dst2W = 0;
  p.dst2H = 0;
  const Rect second{p.src2X, p.src2Y, p.src2W, p.src2H};
  if (Clipped c; second.w != 0 && second.h != 0 && Clip(second, W, H, c)) {
    // The seam: the second picture starts a row into its source and a row up on the screen;
    // from mode 8 on, 16 rows into its source and on its own row.
    bool wide_seam = mode & 8;
    p.src2X = c.u, p.src2Y = wide_seam ? Add(c.v, 16) : Add(c.v, 1), p.src2W = c.w, p.src2H = c.h;
    p.dst2X = c.dx, p.dst2Y = wide_seam ? c.dy : Sub(c.dy, 1), p.dst2W = c.dw, p.dst2H = c.dh;
  }
}
