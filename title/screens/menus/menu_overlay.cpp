// The menu overlay: one of 15 layouts of pictures and picture-button lists, animated by the
// script through variables 1014 and 1016, with the cursors the menu command keeps.
#include <algorithm>

#include "rex/core/call_watch.h"
#include "title/render2d/render2d.h"
#include "title/screens/menus/menus.h"
#include "title/screens/screens.h"

using namespace quarn::screens;

namespace {

constexpr uint32_t kLayoutVar = 1014, kAnimationVar = 1016, kFadeAlphaVar = 1033, kFadeColourVar = 1034;
constexpr uint32_t kMainHighlightVar = 1740;
constexpr uint32_t kHiddenWhile = 100;  // transition counter value that hides the overlay
constexpr uint32_t kLayoutCount = 15;

constexpr uint32_t kBaseSlot = 4, kOpeningSlot = 8, kSheet = 9;
constexpr uint32_t kBaseRow = 220;
constexpr uint32_t kFullLevel = 271;  // a shaded picture at this level covers the screen

constexpr uint32_t kFlagList0Three = 801, kFlagList3Four = 802, kFlagList1A = 1807, kFlagList1B = 1808;

void Sprite(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x,
            int32_t y, uint32_t alpha) {
  rex::Call(ctx, base, DrawSlotRect, slot, u, v, w, h, x, y, kWhite, alpha, kSpritePair);
}

void BasePicture(PPCContext& ctx, uint8_t* base, uint32_t row) {
  Sprite(ctx, base, kBaseSlot, 0, row, 1280, 720, 0, 0, 255);
}
void Panel1(PPCContext& ctx, uint8_t* base, int32_t x, int32_t y, uint32_t alpha) {
  Sprite(ctx, base, kSheet, 1, 1, 420, 308, x, y, alpha);
}
void Panel2(PPCContext& ctx, uint8_t* base, uint32_t alpha) {
  Sprite(ctx, base, kSheet, 1, 311, 420, 308, 65, 62, alpha);
}
void SmallStrip(PPCContext& ctx, uint8_t* base, uint32_t alpha) {
  Sprite(ctx, base, kSheet, 1, 651, 138, 19, 1078, 663, alpha);
}
void FixedPieces(PPCContext& ctx, uint8_t* base) {
  Panel1(ctx, base, 65, 62, 256);
  Panel2(ctx, base, 256);
  SmallStrip(ctx, base, 256);
}

// The full-screen picture of a button of list 0 or 4. A cursor past the list's end (which the
// menu command never leaves) shows the list's last picture.
uint32_t ButtonPicture(PPCContext& ctx, uint8_t* base, bool list4, uint32_t cursor) {
  if (cursor == 0) return 5;
  if (!list4 && cursor == 1 && Flag(ctx, base, kFlagList0Three)) return 7;
  return 6;
}

void ShadedPicture(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t level) {
  rex::Call(ctx, base, DrawSlotRectShadedC, slot, 0u, 0u, 1280u, 720u, 0u, 0u, kWhite, 256u, 0u, level);
}

// A button opens and closes about its centre line; rows step 21 pixels right as they go down.
void Button(PPCContext& ctx, uint8_t* base, uint32_t row, bool lit, uint32_t height, int32_t x, int32_t centre) {
  if (height == 0) return;
  int32_t top = centre - int32_t(height / 2);
  rex::Call(ctx, base, DrawSlotRectScaled, kSheet, lit ? 643u : 423u, row, 218u, 48u, x, top, x + 218,
            top + int32_t(height), kWhite, 256u, kSpritePair);
}
void ButtonAt(PPCContext& ctx, uint8_t* base, uint32_t p, uint32_t row, bool lit, uint32_t height) {
  Button(ctx, base, row, lit, height, 424 + 21 * int32_t(p), 403 + 79 * int32_t(p));
}

// Height of every button of a folding list: 48 - 3c over c = 0..15, then none.
uint32_t FoldHeight(uint32_t c) { return c < 16 ? 48 - 3 * c : 0; }

// Height of button p of the main list as it unfolds, one button after another.
uint32_t UnfoldHeight(uint32_t p, uint32_t c) {
  if (p == 0) return c < 16 ? 3 * c : 48;
  if (c < 8 * p + 1) return 0;
  if (c <= 8 * p + 15) return 3 * (c - 8 * p);
  return 48;
}

uint32_t Cursor(uint8_t* base, uint32_t list) { return Word(base, gMenuListCursors, list); }

void MainList(PPCContext& ctx, uint8_t* base, uint32_t c, bool unfolding) {
  uint32_t lit = Var(base, kMainHighlightVar);
  for (uint32_t p = 0; p < 4; ++p) {
    ButtonAt(ctx, base, p, 1 + 50 * p, lit == p, unfolding ? UnfoldHeight(p, c) : FoldHeight(c));
  }
}

// The buttons of a list, top to bottom, by texel row.
void List(PPCContext& ctx, uint8_t* base, uint32_t list, std::initializer_list<uint32_t> rows, uint32_t c) {
  uint32_t cursor = Cursor(base, list), p = 0;
  for (uint32_t row : rows) {
    ButtonAt(ctx, base, p, row, cursor == p, FoldHeight(c));
    ++p;
  }
}

struct Step {
  PPCFunc* part;
  enum { kNone, kValue, kComplement, kFixed } arg;
  uint32_t fixed;
};
struct Layout {
  Step steps[3];
  uint32_t count;
};

}  // namespace

// Layout 0: the opening, c counting frames from 0.
PPC_FUNC(ScreenMenuPartA) {
  rex::Args args(ctx, base);
  uint32_t c = args.u32(1);
  BasePicture(ctx, base, c < 55 ? (4 * c) & 0xFF : kBaseRow);
  if (c >= 56) {
    if (c <= 70) {
      int32_t k = int32_t(c - 55);
      Panel1(ctx, base, 155 - 90 * k / 16, 18 + 44 * k / 16, uint32_t(16 * k));
    } else {
      Panel1(ctx, base, 65, 62, 256);
    }
  }
  if (c >= 72) {
    uint32_t alpha = std::min(16 * (c - 71), 256u);
    Panel2(ctx, base, alpha);
    SmallStrip(ctx, base, alpha);
  }
  if (c <= 54) Sprite(ctx, base, kOpeningSlot, 0, 0, 1280, 720, 0, 0, c < 24 ? 256 : 440 - 8 * c);
  if (c < 16) rex::Call(ctx, base, DrawFillRect, 0u, 0u, 1280u, 720u, kWhite, (16 - c) * 16, 1u);
  SetWord(base, gMenuBlinkCounter, 0);
}

PPC_FUNC(ScreenMenuPartB) {
  uint32_t n = (Word(base, gMenuBlinkCounter) + 1) & 63;
  SetWord(base, gMenuBlinkCounter, n);
  uint32_t d = n < 32 ? n : 64 - n;
  Sprite(ctx, base, kSheet, 1, 672, 268, 30, 506, 469, 8 * d);
}

PPC_FUNC(ScreenMenuPartC) {
  BasePicture(ctx, base, kBaseRow);
  FixedPieces(ctx, base);
}

// The picture of list 0 (list 4 in layouts 11 and 12) wipes in over c = 16..32.
PPC_FUNC(ScreenMenuPartD) {
  rex::Args args(ctx, base);
  uint32_t c = args.u32(1);
  uint32_t level = c < 16 ? 0 : (kFullLevel * (c - 16)) >> 4;
  if (c < 32) BasePicture(ctx, base, kBaseRow);
  if (level != 0) {
    uint32_t layout = Var(base, kLayoutVar);
    bool list4 = layout == 11 || layout == 12;
    ShadedPicture(ctx, base, ButtonPicture(ctx, base, list4, Cursor(base, list4 ? 4 : 0)), level);
  }
  FixedPieces(ctx, base);
}

// The current button's picture wipes in over the previous one as c goes from 16 down to 0.
PPC_FUNC(ScreenMenuPartE) {
  rex::Args args(ctx, base);
  uint32_t c = args.u32(1);
  uint32_t level = ((16 - c) * kFullLevel) >> 4;
  bool list4 = Var(base, kLayoutVar) == 14;
  if (level < kFullLevel) {
    ShadedPicture(ctx, base, ButtonPicture(ctx, base, list4, Word(base, gMenuPreviousCursor)), kFullLevel);
  }
  if (level != 0) ShadedPicture(ctx, base, ButtonPicture(ctx, base, list4, Cursor(base, list4 ? 4 : 0)), level);
  FixedPieces(ctx, base);
}

PPC_FUNC(ScreenMenuPartF) {
  rex::Args args(ctx, base);
  MainList(ctx, base, args.u32(1), true);
}

PPC_FUNC(ScreenMenuPartG) {
  rex::Args args(ctx, base);
  MainList(ctx, base, args.u32(1), false);
}

PPC_FUNC(ScreenMenuPartH) {
  rex::Args args(ctx, base);
  uint32_t c = args.u32(1);
  if (Flag(ctx, base, kFlagList0Three)) {
    List(ctx, base, 0, {201, 251, 301}, c);
  } else {
    List(ctx, base, 0, {201, 301}, c);
  }
}

// The lone button 401 stands for cursor value 1, as it does in the two-button list, so that
// variable 1741 names the same choice either way.
PPC_FUNC(ScreenMenuPartI) {
  rex::Args args(ctx, base);
  uint32_t c = args.u32(1);
  uint32_t cursor = Cursor(base, 1), height = FoldHeight(c);
  bool both = !Flag(ctx, base, kFlagList1A) && Flag(ctx, base, kFlagList1B);
  if (both) ButtonAt(ctx, base, 0, 351, cursor == 0, height);
  Button(ctx, base, 401, cursor == 1, height, 445, both ? 482 : 403);
}

PPC_FUNC(ScreenMenuPartJ) {
  rex::Args args(ctx, base);
  uint32_t c = args.u32(1);
  if (Flag(ctx, base, kFlagList3Four)) {
    List(ctx, base, 3, {451, 501, 551, 601}, c);
  } else {
    List(ctx, base, 3, {551}, c);
  }
}

PPC_FUNC(ScreenMenuPartK) {
  rex::Args args(ctx, base);
  List(ctx, base, 4, {201, 301}, args.u32(1));
}

PPC_FUNC(ScreenMenuFrame) {
  REX_WATCH_CALL();
  if (Var(base, kTransitionVar) == kHiddenWhile) return;
  using S = Step;
  static const Layout kLayouts[kLayoutCount] = {
      {{{ScreenMenuPartA, S::kValue, 0}}, 1},
      {{{ScreenMenuPartC, S::kNone, 0}, {ScreenMenuPartB, S::kNone, 0}}, 2},
      {{{ScreenMenuPartC, S::kNone, 0}}, 1},
      {{{ScreenMenuPartC, S::kNone, 0}, {ScreenMenuPartF, S::kValue, 0}}, 2},
      {{{ScreenMenuPartC, S::kNone, 0}, {ScreenMenuPartF, S::kFixed, 40}}, 2},
      {{{ScreenMenuPartD, S::kValue, 0}, {ScreenMenuPartG, S::kValue, 0}, {ScreenMenuPartH, S::kComplement, 0}}, 3},
      {{{ScreenMenuPartD, S::kFixed, 32}, {ScreenMenuPartH, S::kFixed, 0}}, 2},
      {{{ScreenMenuPartC, S::kNone, 0}, {ScreenMenuPartG, S::kValue, 0}, {ScreenMenuPartI, S::kComplement, 0}}, 3},
      {{{ScreenMenuPartC, S::kNone, 0}, {ScreenMenuPartI, S::kFixed, 0}}, 2},
      {{{ScreenMenuPartC, S::kNone, 0}, {ScreenMenuPartG, S::kValue, 0}, {ScreenMenuPartJ, S::kComplement, 0}}, 3},
      {{{ScreenMenuPartC, S::kNone, 0}, {ScreenMenuPartJ, S::kFixed, 0}}, 2},
      {{{ScreenMenuPartD, S::kValue, 0}, {ScreenMenuPartJ, S::kValue, 0}, {ScreenMenuPartK, S::kComplement, 0}}, 3},
      {{{ScreenMenuPartD, S::kFixed, 32}, {ScreenMenuPartK, S::kFixed, 0}}, 2},
      {{{ScreenMenuPartE, S::kValue, 0}, {ScreenMenuPartH, S::kFixed, 0}}, 2},
      {{{ScreenMenuPartE, S::kValue, 0}, {ScreenMenuPartK, S::kFixed, 0}}, 2},
  };
  uint32_t layout = Var(base, kLayoutVar), v = Var(base, kAnimationVar);
  if (layout < kLayoutCount) {
    const Layout& l = kLayouts[layout];
    for (uint32_t i = 0; i < l.count; ++i) {
      const Step& s = l.steps[i];
      switch (s.arg) {
        case S::kNone: rex::Call(ctx, base, s.part); break;
        case S::kValue: rex::Call(ctx, base, s.part, v); break;
        case S::kComplement: rex::Call(ctx, base, s.part, 32 - v); break;
        case S::kFixed: rex::Call(ctx, base, s.part, s.fixed); break;
      }
    }
  }
  if (uint32_t alpha = Var(base, kFadeAlphaVar)) {
    rex::Call(ctx, base, DrawFillRect, 0u, 0u, 1280u, 720u, Var(base, kFadeColourVar), alpha, 1u);
  }
}
