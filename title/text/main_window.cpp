// The main message window: a text laid out into slot 0, its frame, name plate and wait mark.
#include "rex/core/call_watch.h"
#include "title/render2d/render2d.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"
#include "title/text/windows.h"

namespace quarn::text {

// Shows a message in two separate steps. MsgShowText runs a text through the shared work area
// (parse, classify, break, time, place) and stores the result in slot 0; the order matters, since
// each stage works on what the one before left there. MsgMainWindowDraw then reads that slot, the
// layout record and a few globals to draw the backing, the name plate and the animated wait mark,
// but no glyphs. LayOut is the shorter run, which stops after the line breaks.
constexpr uint32_t kVoiceTicks = 768;    // a 1/60 s of voice
// Twice the voice unit, so a step lasts 1/30 s: 60 unvoiced steps and a voice length of 120 both
// give a total of 92160.
constexpr uint32_t kRevealTicks = 1536;  // a reveal step of unvoiced text

void SheetRect(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x, int32_t y,
               uint32_t rgb, uint32_t alpha) {
  rex::Call(ctx, base, DrawSlotRect, kWindowSheet, u, v, w, h, uint32_t(x), uint32_t(y), rgb, alpha, 1u);
}

void SheetRectScaled(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x1,
                     int32_t y1, int32_t x2, int32_t y2, uint32_t alpha) {
  rex::Call(ctx, base, DrawSlotRectScaled, kWindowSheet, u, v, w, h, uint32_t(x1), uint32_t(y1), uint32_t(x2),
            uint32_t(y2), 0xFFFFFFu, alpha, 1u);
}

// Builds a frame from a 48 by 48 sheet cell cut into nine 16-texel pieces. The corners keep their
// size, the edges stretch one way and the centre both ways. x, y, w and h are the inside; the
// border lies 16 pixels outside it, so x = 100 and w = 200 cover 84 to 316.
void SheetBox(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, int32_t x, int32_t y, int32_t w, int32_t h,
              uint32_t alpha) {
  int32_t x0 = x - 16, y0 = y - 16, x1 = x + w + 16, y1 = y + h + 16;
  SheetRect(ctx, base, u, v, 16, 16, x0, y0, 0xFFFFFF, alpha);
  SheetRect(ctx, base, u + 32, v, 16, 16, x1 - 16, y0, 0xFFFFFF, alpha);
  SheetRect(ctx, base, u, v + 32, 16, 16, x0, y1 - 16, 0xFFFFFF, alpha);
  SheetRect(ctx, base, u + 32, v + 32, 16, 16, x1 - 16, y1 - 16, 0xFFFFFF, alpha);
  SheetRectScaled(ctx, base, u + 16, v, 16, 16, x, y0, x + w, y, alpha);
  SheetRectScaled(ctx, base, u, v + 16, 16, 16, x0, y, x, y + h, alpha);
  SheetRectScaled(ctx, base, u + 32, v + 16, 16, 16, x + w, y, x1, y + h, alpha);
  SheetRectScaled(ctx, base, u + 16, v + 32, 16, 16, x, y + h, x + w, y1, alpha);
  SheetRectScaled(ctx, base, u + 16, v + 16, 16, 16, x, y, x + w, y + h, alpha);
}

// Reads as 0 while the script variables have no address.
uint32_t Var(uint8_t* base, uint32_t n) {
  uint32_t vars = rex::GuestRead32(base, gScriptVars);
  return vars ? rex::GuestRead32(base, vars + 4 * n) : 0;
}

// Returns false before touching the work area when the record or the work area is unusable. On
// true the lines are broken but nothing has a position yet.
bool LayOut(PPCContext& ctx, uint8_t* base, uint32_t text, uint32_t mode, uint32_t attribute, uint32_t record) {
  const MsgLayout* l = Layout(base, record, "message layout");
  if (!l || !Work(base).ready()) return false;
  rex::Call(ctx, base, MsgParseText, text, mode, attribute);
  rex::Call(ctx, base, MsgClassifyChars, l->u(4) == 1 ? 0u : 1u);
  rex::Call(ctx, base, MsgBreakLines, l->u(10));
  return true;
}

}  // namespace quarn::text

using namespace quarn::text;

PPC_FUNC(MsgShowText) {
  rex::Args a(ctx, base);
  uint32_t text = a.u32(1);
  uint32_t record = a.u32(2);
  uint32_t voiceLength = a.u32(3);
  // Cleared before the parse, which only ever sets it to 1 when it meets a name.
  SetWord(base, gMsgNameSpanSeen, 0);
  MsgSlot* s = Slot(base, 0, "MsgShowText");
  const MsgLayout* l = Layout(base, record, "MsgShowText");
  if (!s || !l || !Work(base).ready()) return rex::Return(ctx, 0u);
  uint32_t steps = rex::Call(ctx, base, MsgParseText, text, 0u, 0u);
  rex::Call(ctx, base, MsgClassifyChars, l->u(4) == 1 ? 0u : 1u);
  rex::Call(ctx, base, MsgBreakLines, l->u(10));
  uint32_t total = voiceLength != 0 ? voiceLength * kVoiceTicks : steps * kRevealTicks;
  rex::Call(ctx, base, MsgRevealTiming, total);
  s->total = total;
  rex::Call(ctx, base, MsgPlaceMainText, 0u, record);
  rex::Call(ctx, base, MsgSlotStoreGlyphs, 0u, 0u);
  s->status = 1;
  SetWord(base, gMsgNameShown, Word(base, gMsgNameSpanSeen));
  // Copied into the slot because a later placement overwrites these globals, while the wait mark
  // still needs this text's end.
  s->end_x = int32_t(Word(base, gMsgEndX));
  s->end_y = int32_t(Word(base, gMsgEndY));
  rex::Return(ctx, steps);
}

PPC_FUNC(MsgMainWindowDraw) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  uint32_t alpha = Alpha(a.s32(1));
  if (alpha == 0) return;
  const MsgLayout* l = Layout(base, Var(base, 2305), "MsgMainWindowDraw");
  MsgSlot* s = Slot(base, 0, "MsgMainWindowDraw");
  if (!l || !s) return;
  uint32_t style = l->u(1);
  if (style == 0 || style == 2) {
    if (Word(base, gMsgNameShown) != 0) {
      SheetRect(ctx, base, kCellNamePlate.u, kCellNamePlate.v, kCellNamePlate.w, kCellNamePlate.h, 65, 431, 0xFFFFFF,
                alpha);
    }
    SheetRect(ctx, base, kCellPanel.u, kCellPanel.v, kCellPanel.w, kCellPanel.h, 64, 486, 0xFFFFFF, alpha);
  } else if (style == 1 || style == 3) {
    // Styles 1 and 3 darken the whole screen instead of drawing a panel; an alpha of 255 becomes
    // 139.
    rex::Call(ctx, base, DrawFillRect, 0u, 0u, 1280u, 720u, 0u, alpha * 140 >> 8, 1u);
  }

  uint32_t placement = l->u(11);
  auto reset = [&] {
    SetWord(base, gMsgWaitMark, 0, 0);
    SetWord(base, gMsgWaitMark, 0, 1);
  };
  if (placement == 0) return reset();
  // This bit hides the mark but keeps its counters, so the animation goes on from the same frame;
  // the resets around it start it over.
  if (Var(base, 1012) & 0x10) return;
  if (rex::Call(ctx, base, GameTestFlag, 1202u).u32() == 0) return reset();

  bool first = l->u(0) < 2 || s->end_mark == 2;
  uint32_t frames = first ? (l->u(1) < 2 ? 14u : kMarkFirstFrames) : kMarkSecondFrames;
  uint32_t v = first ? kMarkFirstV : kMarkSecondV;
  uint32_t tick = Word(base, gMsgWaitMark, 0), frame = Word(base, gMsgWaitMark, 1);
  if (tick != 0) {
    --tick;
  } else {
    // The new frame is drawn now and for the 8 draws that count down to 0, so it lasts 9 draws.
    tick = 8;
    frame = frame < frames - 1 ? frame + 1 : 0;
  }
  SetWord(base, gMsgWaitMark, tick, 0);
  SetWord(base, gMsgWaitMark, frame, 1);
  // A frame left by the choice arrows' longer cycle stays on the row.
  if (frame >= frames) frame = 0;

  int32_t x, y;
  if (placement == 1) {
    x = int32_t(l->u(12)), y = int32_t(l->u(13));
  } else if (placement == 2) {
    // Just behind the text: an end at (400, 600) puts the mark at (408, 576).
    x = s->end_x + 8, y = s->end_y - 24;
  } else {
    x = int32_t(l->u(12)), y = s->end_y;
  }
  uint32_t u = kMarkU + kMarkSize * frame;
  SheetRect(ctx, base, u, v, kMarkSize, kMarkSize, x, y, 0xFFFFFF, alpha);
  SheetRect(ctx, base, u, v, kMarkSize, kMarkSize, x + 1, y + 1, 0x000000, alpha >> 1);
}
