// Message slots: the glyphs of laid-out text, their reveal and their groups.
#include "title/text/text.h"
#include "title/text/text_internal.h"

using namespace quarn::text;

namespace {

// One fade-in step that saturates: 16 steps take 0 to 255 (15 steps reach 240, the next gives
// 255). Without the limit, 240 + 16 would wrap to 0.
uint8_t FadeIn(uint8_t o) { return o < 240 ? uint8_t(o + 16) : 255; }

}  // namespace

// Empties the slot by setting its count to 0; the other per-glyph arrays and end_mark keep their
// old contents. The group bytes are cleared over the full capacity because MsgSlotMoveGroup
// matches on them without looking at glyph_count.
PPC_FUNC(MsgSlotReset) {
  rex::Args a(ctx, base);
  MsgSlot* s = Slot(base, a.u32(1), "MsgSlotReset");
  if (!s) return;
  for (uint32_t k = 0; k < kMsgSlotGlyphs; ++k) {
    s->glyph_column[k] = 0;
    s->glyph_row[k] = 0;
    s->group[k] = kNoGroup;
  }
  s->elapsed = 0;
  s->total = 0;
  s->glyph_count = 0;
  s->status = 0;
  s->reveal_style = 0;
  s->pen_x = s->pen_y = s->end_x = s->end_y = 0;
}

// Appends the laid-out text after the glyphs already stored, so one slot can collect several texts
// under different groups. MsgSlotReset has to come first when the slot should start empty.
PPC_FUNC(MsgSlotStoreGlyphs) {
  rex::Args a(ctx, base);
  uint32_t slotNumber = a.u32(1);
  uint8_t group = uint8_t(a.u32(2));
  MsgSlot* s = Slot(base, slotNumber, "MsgSlotStoreGlyphs");
  Work w(base);
  if (!s || !w.ready()) return;
  for (uint32_t i = 0, n = w.count(); i < n; ++i) {
    uint16_t code = w.code(i);
    const MsgCharMetrics& m = w.metrics[i];
    // Control codes and zero-width glyphs take no entry, so k can fall behind i.
    if ((code & kControlBit) || m.scaled_width == 0) continue;
    uint32_t k = s->glyph_count;
    if (k >= kMsgSlotGlyphs) {
      Log()->warn("MsgSlotStoreGlyphs: slot {} holds {} glyphs; the rest of the text is not stored", slotNumber,
                  kMsgSlotGlyphs);
      break;
    }
    // Each attribute owns 8 bytes, the colour and then the shadow colour: attribute 3 reads at
    // offsets 24 and 28.
    uint32_t colours = gMsgAttrColours.addr + 8 * w.attributes[i];
    s->colour[k] = rex::GuestRead32(base, colours);
    s->shadow_colour[k] = rex::GuestRead32(base, colours + 4);
    // The glyph sheet is addressed in rows of 64: code 151 becomes row 2, column 23.
    s->glyph_row[k] = uint8_t(code >> 6);
    s->glyph_column[k] = uint8_t(code & 63);
    s->glyph_width[k] = uint8_t(m.nominal_width);
    s->glyph_height[k] = uint8_t(m.nominal_height);
    s->x[k] = int16_t(w.positions[i].x);
    s->y[k] = int16_t(w.positions[i].y);
    s->width[k] = int16_t(m.scaled_width);
    s->height[k] = int16_t(m.scaled_height);
    s->group[k] = group;
    s->reveal_time[k] = w.words[i];
    s->opacity[k] = 0;
    s->glyph_count = k + 1;
  }
}

PPC_FUNC(MsgSlotSetParam) {
  rex::Args a(ctx, base);
  uint32_t selector = a.u32(2);
  uint32_t value = a.u32(3);
  MsgSlot* s = Slot(base, a.u32(1), "MsgSlotSetParam");
  if (!s) return;
  switch (selector) {
    case 1: s->elapsed = int32_t(value); break;
    case 2: s->total = value; break;
    case 3: s->end_mark = int32_t(value); break;
    // Stored unchecked, which is why the loops over glyphs also stop at kMsgSlotGlyphs.
    case 4: s->glyph_count = value; break;
    case 5: s->status = int32_t(value); break;
    case 6: s->reveal_style = uint8_t(value); break;
    default: break;
  }
}

PPC_FUNC(MsgSlotGetParam) {
  rex::Args a(ctx, base);
  uint32_t selector = a.u32(2);
  MsgSlot* s = Slot(base, a.u32(1), "MsgSlotGetParam");
  // An unknown selector or a missing slot returns 0, the same as a field that holds 0.
  uint32_t v = 0;
  if (s) {
    switch (selector) {
      case 1: v = uint32_t(int32_t(s->elapsed)); break;
      case 2: v = s->total; break;
      case 3: v = uint32_t(int32_t(s->end_mark)); break;
      case 4: v = s->glyph_count; break;
      case 5: v = uint32_t(int32_t(s->status)); break;
      case 6: v = s->reveal_style; break;
      default: break;
    }
  }
  rex::Return(ctx, v);
}

PPC_FUNC(MsgSlotAdvanceShown) {
  rex::Args a(ctx, base);
  uint32_t ticks = a.u32(2);
  MsgSlot* s = Slot(base, a.u32(1), "MsgSlotAdvanceShown");
  // An elapsed of -1 stops the clock: it stays there until MsgSlotSetParam or MsgSlotReset changes
  // it.
  if (!s || s->elapsed == -1) return;
  uint32_t v = uint32_t(int32_t(s->elapsed)) + ticks;
  // Time stops at the total: 50 elapsed plus 20 ticks with a total of 60 gives 60.
  if (s->total < v) v = s->total;
  s->elapsed = int32_t(v);
}

// Moves the opacities one step per call and reports in status: 1 fading in, 2 shown, 3 fading out,
// 4 hidden. An empty slot keeps its old status.
PPC_FUNC(MsgSlotRevealStep) {
  rex::Args a(ctx, base);
  MsgSlot* s = Slot(base, a.u32(1), "MsgSlotRevealStep");
  if (!s) return;
  uint32_t n = s->glyph_count;
  if (n > kMsgSlotGlyphs) n = kMsgSlotGlyphs;
  if (n == 0) return;
  // A stopped clock of -1 turns into 0xFFFFFFFF here, so under style 0 no reveal time is later and
  // every glyph is due.
  uint32_t elapsed = uint32_t(int32_t(s->elapsed));
  bool pending = false;
  switch (s->reveal_style) {
    case 0:
    case 1:  // style 1 fades every glyph in at once; style 0 waits for each glyph's time
      for (uint32_t k = 0; k < n; ++k) {
        if (s->reveal_style == 0 && s->reveal_time[k] > elapsed) {
          pending = true;
          continue;
        }
        // Tested before the step: a glyph at 224 goes to 240 and is still pending; the next call
        // takes it to 255 and no longer counts it.
        pending = pending || s->opacity[k] < 240;
        s->opacity[k] = FadeIn(s->opacity[k]);
      }
      s->status = pending ? 1 : 2;
      break;
    case 2:
      for (uint32_t k = 0; k < n; ++k) {
        // Fading out from 255 leaves 15 after 15 steps; the 16th call clears it to 0 and can
        // report 4.
        pending = pending || s->opacity[k] >= 16;
        s->opacity[k] = s->opacity[k] < 16 ? 0 : uint8_t(s->opacity[k] - 16);
      }
      s->status = pending ? 3 : 4;
      break;
    case 3:
      for (uint32_t k = 0; k < n; ++k) s->opacity[k] = 255;
      s->status = 2;
      break;
    case 4:
      for (uint32_t k = 0; k < n; ++k) s->opacity[k] = 0;
      s->status = 4;
      break;
    default: break;
  }
}

PPC_FUNC(MsgSlotSetGroupVisible) {
  rex::Args a(ctx, base);
  uint32_t group = a.u32(2);
  uint8_t opacity = uint8_t(a.u32(3));
  MsgSlot* s = Slot(base, a.u32(1), "MsgSlotSetGroupVisible");
  if (!s) return;
  uint32_t n = s->glyph_count;
  for (uint32_t k = 0; k < n && k < kMsgSlotGlyphs; ++k) {
    if (group >= 256 || s->group[k] == group) s->opacity[k] = opacity;
  }
}

PPC_FUNC(MsgSlotMoveGroup) {
  rex::Args a(ctx, base);
  uint32_t group = a.u32(2);
  int32_t dx = a.s32(3);
  int32_t dy = a.s32(4);
  MsgSlot* s = Slot(base, a.u32(1), "MsgSlotMoveGroup");
  if (!s) return;
  // Runs over the full capacity rather than glyph_count, relying on the kNoGroup that MsgSlotReset
  // puts in unused entries.
  for (uint32_t k = 0; k < kMsgSlotGlyphs; ++k) {
    if (s->group[k] != group) continue;
    s->x[k] = int16_t(s->x[k] + dx);
    s->y[k] = int16_t(s->y[k] + dy);
  }
}

PPC_FUNC(MsgSlotClearRevealTimes) {
  rex::Args a(ctx, base);
  MsgSlot* s = Slot(base, a.u32(1), "MsgSlotClearRevealTimes");
  if (!s) return;
  // A time of 0 is never later than elapsed, so style 0 then starts every glyph at once, still
  // fading in step by step.
  for (uint32_t k = 0; k < s->glyph_count && k < kMsgSlotGlyphs; ++k) s->reveal_time[k] = 0;
}
