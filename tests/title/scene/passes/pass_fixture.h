#pragma once
// The passes and the burst on the gl plug-in with the built image, the game state and the scene's
// work buffer; the draws they hand to the rendering layer are recorded with their arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/call_watch.h"
#include "rex/core/service.h"
#include "rex/crt/crt.h"
#include "tests/title/render2d/draw_fixture.h"
#include "title/scene/globals.h"
#include "title/scene/passes/passes.h"
#include "title/scene/scene.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::test {

// One draw as the pass asked for it: the primitive's name and its arguments in order.
struct Drawn {
  std::string name;
  std::vector<int32_t> args;
  bool operator==(const Drawn&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Drawn& d) {
  os << d.name << "(";
  for (size_t i = 0; i < d.args.size(); ++i) os << (i ? ", " : "") << d.args[i];
  return os << ")";
}

// Argument counts of the draws the passes use.
inline const std::map<std::string, int>& DrawArity() {
  static const std::map<std::string, int> m = {
      {"DrawSlotRect", 10},        {"DrawSlotRectScaled", 12}, {"DrawSlotRotated", 12},  {"DrawSlotRotatedB", 12},
      {"DrawSlotRotatedC", 14},    {"DrawFillRect", 6},        {"DrawGradientRect", 12}, {"DrawSlotRectShaded", 12},
      {"DrawSlotRectShadedB", 14}, {"DrawBindSlot", 1},        {"DrawStrip", 4}};
  return m;
}

class DrawRecorder : public rex::CallWatchHook {
 public:
  void Reached(const char* name, PPCContext& ctx, uint8_t* base) override {
    auto it = DrawArity().find(name);
    if (it == DrawArity().end()) return;
    rex::Args a(ctx, base);
    Drawn d{name, {}};
    for (int i = 1; i <= it->second; ++i) d.args.push_back(a.s32(i));
    calls.push_back(std::move(d));
  }
  std::vector<Drawn> calls;
};

// Expected draws with the passes' fixed colour (white) and shader pair (1).
constexpr int32_t kWhite = 0xFFFFFF;
struct T {  // texel rectangle
  int32_t u, v, w, h;
};
inline Drawn Rect(int32_t s, T t, int32_t x, int32_t y, int32_t a) {
  return {"DrawSlotRect", {s, t.u, t.v, t.w, t.h, x, y, kWhite, a, 1}};
}
inline Drawn Scaled(int32_t s, T t, int32_t l, int32_t top, int32_t r, int32_t b, int32_t a) {
  return {"DrawSlotRectScaled", {s, t.u, t.v, t.w, t.h, l, top, r, b, kWhite, a, 1}};
}
inline Drawn Rot(int32_t s, T t, int32_t x, int32_t y, int32_t a, int32_t angle, int32_t scale) {
  return {"DrawSlotRotated", {s, t.u, t.v, t.w, t.h, x, y, kWhite, a, 1, angle, scale}};
}
inline Drawn RotB(int32_t s, T t, int32_t x, int32_t y, int32_t a, int32_t angle, int32_t scale) {
  return {"DrawSlotRotatedB", {s, t.u, t.v, t.w, t.h, x, y, kWhite, a, 1, angle, scale}};
}
inline Drawn RotC(int32_t s, T t, int32_t px, int32_t py, int32_t x, int32_t y, int32_t a, int32_t angle,
                  int32_t scale) {
  return {"DrawSlotRotatedC", {s, t.u, t.v, t.w, t.h, px, py, x, y, kWhite, a, 1, angle, scale}};
}
inline Drawn FillRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour, int32_t a) {
  return {"DrawFillRect", {x, y, w, h, colour, a}};
}
inline Drawn Gradient(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour, int32_t lt, int32_t lb, int32_t rt,
                      int32_t rb) {
  return {"DrawGradientRect", {x, y, w, h, colour, colour, colour, colour, lt, lb, rt, rb}};
}
// Through mask slot 18, variant 1.
inline Drawn Shaded(int32_t s, T t, int32_t x, int32_t y, int32_t a, int32_t level) {
  return {"DrawSlotRectShaded", {s, 18, t.u, t.v, t.w, t.h, x, y, kWhite, a, 1, level}};
}
inline Drawn ShadedFull(int32_t s, T t, int32_t a, int32_t level) {
  return {"DrawSlotRectShadedB", {s, 18, t.u, t.v, t.w, t.h, 0, 0, 1280, 720, kWhite, a, 1, level}};
}
inline Drawn ScaledFull(int32_t s, T t, int32_t a) { return Scaled(s, t, 0, 0, 1280, 720, a); }

// The texture slots the tests hand to the passes as the first and the second picture.
constexpr int32_t kTa = 4, kTb = 5;

class PassTest : public DrawTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrawTest::SetUp());
    env.Call(GameAllocState);
    env.Call(SceneInit);
    rex::SetService<rex::CallWatchHook>(&recorder);
  }
  void TearDown() override { rex::SetService<rex::CallWatchHook>(nullptr); }

  uint32_t VarAddr(uint32_t n) { return env.Read32(gScriptVars) + 4 * n; }
  int32_t Var(uint32_t n) { return int32_t(env.Read32(VarAddr(n))); }
  void SetVar(uint32_t n, int32_t v) { env.Write32(VarAddr(n), uint32_t(v)); }
  void Seed(uint32_t s) { env.Call(srand, s); }
  int32_t Random(int32_t n) { return env.Call(GameRandom, n).s32(); }

  // The draws one call of a pass asks for.
  std::vector<Drawn> Pass(PPCFunc* pass, int32_t f, int32_t alpha, int32_t ta = kTa, int32_t tb = kTb) {
    recorder.calls.clear();
    env.Call(pass, ta, tb, f, alpha);
    return recorder.calls;
  }
  std::vector<Drawn> Named(const std::vector<Drawn>& calls, const std::string& name) {
    std::vector<Drawn> out;
    for (const auto& c : calls) {
      if (c.name == name) out.push_back(c);
    }
    return out;
  }

  DrawRecorder recorder;
};

}  // namespace quarn::test
