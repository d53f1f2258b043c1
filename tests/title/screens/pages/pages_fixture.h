#pragma once
// The built image with the game state allocated, for the collection, pop-up, statistics, options
// and thumbnail screens: script variables, flags, controller words and owned bytes by number.
// The draw fixture adds the gl plug-in, the font sheet in slot 29 and a record of the rectangles
// and glyphs drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/call_watch.h"
#include "rex/core/service.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/title/render2d/draw_fixture.h"
#include "title/screens/globals.h"
#include "title/screens/pages/pages.h"
#include "title/screens/screens.h"
#include "title/shell/globals.h"
#include "title/shell/save.h"
#include "title/shell/shell.h"

namespace quarn::test {

constexpr uint32_t kUp = 0x0001, kDown = 0x0002, kLeft = 0x0004, kRight = 0x0008;
constexpr uint32_t kTrigger = 0x0400, kShoulder = 0x0100, kA = 0x1000, kB = 0x2000;

// Accessors shared by both fixtures.
template <typename Base>
class PagesState : public Base {
 protected:
  GuestEnv& E() { return this->env; }
  uint32_t Word(uint32_t addr) { return E().Read32(addr); }
  void SetWord(uint32_t addr, uint32_t v) { E().Write32(addr, v); }
  uint32_t Var(uint32_t n) { return Word(Word(gScriptVars) + 4 * n); }
  void SetVar(uint32_t n, uint32_t v) { SetWord(Word(gScriptVars) + 4 * n, v); }
  bool Flag(uint32_t n) { return E().Call(GameTestFlag, n).u32() != 0; }
  void SetFlag(uint32_t n, bool on = true) { E().Call(GameSetFlag, n, uint32_t(on)); }
  uint8_t Owned(uint32_t i) { return rex::GuestRead8(E().base(), Word(gCollectionBytes) + i); }
  void SetOwned(uint32_t i, uint8_t v) { rex::GuestWrite8(E().base(), Word(gCollectionBytes) + i, v); }
  uint8_t View(uint32_t i) { return rex::GuestRead8(E().base(), gCollectionView.addr + i); }
  void SetView(uint32_t i, uint8_t v) { rex::GuestWrite8(E().base(), gCollectionView.addr + i, v); }
  uint16_t Cell(uint32_t row, uint32_t col) {
    return rex::GuestRead16(E().base(), gCollectionTable.addr + 28 * row + 2 * col);
  }
  uint16_t ItemId(uint32_t item) { return rex::GuestRead16(E().base(), gItemCollectionIds.addr + 2 * (item - 12)); }
  // One frame's controller words: newly pressed, held, steady and accelerating repeat.
  void Pad(uint32_t pressed, uint32_t held = 0, uint32_t steady = 0, uint32_t accel = 0) {
    SetWord(gPadPressedAll, pressed);
    SetWord(gPadHeldAll, held);
    SetWord(gPadRepeatSteady, steady);
    SetWord(gPadRepeatAccel, accel);
  }
  uint32_t Record(uint32_t n) { return gSaveSlots.addr + shell::kSaveSlotBytes * n; }
  void SetRecordByte(uint32_t n, uint32_t at, uint8_t v) { rex::GuestWrite8(E().base(), Record(n) + at, v); }
  // A present record dated year 2000 + y, month, day, hour, minute, second.
  void Stamp(uint32_t n, uint8_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s, uint8_t state = 1) {
    SetRecordByte(n, 0, state);
    SetRecordByte(n, 8, y), SetRecordByte(n, 4, mo), SetRecordByte(n, 5, d);
    SetRecordByte(n, 6, h), SetRecordByte(n, 7, mi), SetRecordByte(n, 9, s);
  }
};

class PagesBase : public GuestTest {
 protected:
  void SetUp() override {
    LoadBuiltImage(env);
    env.Call(GameAllocState);
  }
};
using PagesTest = PagesState<PagesBase>;

// A rectangle as DrawSlotRect got it.
struct DrawnRect {
  uint32_t slot, u, v, w, h;
  int32_t x, y;
  uint32_t rgb;
  int32_t alpha;
  uint32_t pair;
  bool operator==(const DrawnRect&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const DrawnRect& r) {
  return o << "{slot " << r.slot << " (" << r.u << "," << r.v << " " << r.w << "x" << r.h << ") at (" << r.x << ","
           << r.y << ") rgb " << std::hex << r.rgb << std::dec << " alpha " << r.alpha << " pair " << r.pair << "}";
}

class RectRecorder : public rex::CallWatchHook {
 public:
  void Reached(const char* name, PPCContext& ctx, uint8_t* base) override {
    if (std::string_view(name) != "DrawSlotRect") return;
    rex::Args a(ctx, base);
    rects.push_back(
        {a.u32(1), a.u32(2), a.u32(3), a.u32(4), a.u32(5), a.s32(6), a.s32(7), a.u32(8), a.s32(9), a.u32(10)});
  }
  std::vector<DrawnRect> rects;
};

// A glyph as the font sheet drew it: its code, top-left corner, colour and alpha.
struct DrawnGlyph {
  uint32_t code;
  float x, y, right;
  uint32_t rgb, alpha;
};

class PagesDrawBase : public DrawTest {
 protected:
  static constexpr uint32_t kSheetWidth = 2048, kSheetHeight = 256;
  void SetUp() override {
    DrawTest::SetUp();
    env.Call(GameAllocState);
    env.Call(DrawSlotCreate, 29u, kSheetWidth, kSheetHeight, 32u);
    env.Call(DrawFrameBegin, 1u);
    rex::SetService<rex::CallWatchHook>(&recorder);
  }
  void TearDown() override { rex::SetService<rex::CallWatchHook>(nullptr); }
  // Clears both records and runs one frame routine with opacity a.
  void Frame(PPCFunc* f, uint32_t a) {
    recorder.rects.clear();
    gfx->draw_log()->Clear();
    env.Call(f, a);
  }
  std::vector<DrawnRect> Rects(uint32_t slot) {
    std::vector<DrawnRect> out;
    for (const auto& r : recorder.rects) {
      if (r.slot == slot) out.push_back(r);
    }
    return out;
  }
  bool Has(const DrawnRect& want) {
    for (const auto& r : recorder.rects) {
      if (r == want) return true;
    }
    return false;
  }
  std::vector<DrawnGlyph> Glyphs() {
    uint32_t sheet = uint32_t(Slot(29).texture);
    std::vector<DrawnGlyph> out;
    for (const auto& e : gfx->draw_log()->entries()) {
      if (e.call != "D3DDevice_DrawVerticesUP" || e.vertices.size() != 4 || e.state.textures[0] != sheet) continue;
      const auto& v = e.vertices;
      uint32_t u = uint32_t(std::lround(v[0].tex[0][0] * kSheetWidth)),
               t = uint32_t(std::lround(v[0].tex[0][1] * kSheetHeight));
      out.push_back(
          {(u - 1) / 32 + 64 * ((t - 1) / 32), v[0].x, v[0].y, v[1].x, v[0].diffuse & 0xFFFFFF, v[0].diffuse >> 24});
    }
    return out;
  }
  // The glyph codes drawn in one colour with their top at y, left to right as drawn.
  std::vector<uint32_t> Codes(float y, uint32_t rgb) {
    std::vector<uint32_t> out;
    for (const auto& g : Glyphs()) {
      if (std::fabs(g.y - y) < 0.01f && g.rgb == rgb) out.push_back(g.code);
    }
    return out;
  }

  RectRecorder recorder;
};
using PagesDrawTest = PagesState<PagesDrawBase>;

// Glyph codes of a number's text: digits 67 + d, the blank glyph 0.
inline std::vector<uint32_t> Digits(const char* s) {
  std::vector<uint32_t> out;
  for (; *s; ++s) out.push_back(*s == ' ' ? 0u : 67u + uint32_t(*s - '0'));
  return out;
}

}  // namespace quarn::test
