// The message history: up to 400 laid-out texts and 50,000 codes in two rings, dropping the
// oldest, and the scrollable view that lays a page of them into slot 4.
#include "rex/core/call_watch.h"
#include "title/render2d/render2d.h"
#include "title/shell/globals.h"
#include "title/sound/globals.h"
#include "title/sound/sound.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"
#include "title/text/windows.h"

using namespace quarn::text;

namespace {

// Keeps texts as entries in a ring of 400 records whose start and length point into a ring of
// 50,000 codes, so old entries go without moving data. Append lays a text out in the shared work
// area and copies the result in. MsgLogOpen turns the rings into tables by ordinal, oldest first,
// with the entries that fit a page from a given start. MsgLogScroll moves cursor and page start
// over these tables, MsgLogLayoutPage copies the page into slot 4 and MsgLogDraw adds the marks
// around it. Entries appended later reach the tables when MsgLogOpen runs again.
constexpr uint32_t kLogRecord = 9;
// Stored as the fit of ordinals after the last page start; layout and drawing refuse to start a
// page there.
constexpr uint32_t kNoFit = 0xFFFF;

struct RingPosition {
  rex::be<uint16_t> x, y;
};

// The history's blocks as MsgInit left them.
struct History {
  explicit History(uint8_t* b)
      : start(b, Word(b, gMsgLogEntryStart)),
        length(b, Word(b, gMsgLogEntryLength)),
        height(b, Word(b, gMsgLogEntryHeight)),
        voice(b, Word(b, gMsgLogEntryVoice)),
        snapshot(b, Word(b, gMsgLogEntrySnapshot)),
        codes(b, Word(b, gMsgLogRingCodes)),
        positions(b, Word(b, gMsgLogRingPositions)),
        metrics(b, Word(b, gMsgLogRingMetrics)),
        attributes(b, Word(b, gMsgLogRingAttributes)) {}
  bool ready() const {
    return start && length && height && voice && snapshot && codes && positions && metrics && attributes;
  }
  rex::GuestPtr<rex::be<uint32_t>> start, length;
  rex::GuestPtr<rex::be<int32_t>> height, voice, snapshot;
  rex::GuestPtr<rex::be<uint16_t>> codes;
  rex::GuestPtr<RingPosition> positions;
  rex::GuestPtr<uint8_t> metrics;  // four bytes a code
  rex::GuestPtr<uint8_t> attributes;
};

// The cap keeps loops over the entries inside the 400-element blocks even if the stored count is
// larger.
uint32_t Count(uint8_t* base) {
  uint32_t n = Word(base, gMsgLogEntryCount);
  return n < kMsgLogEntries ? n : kMsgLogEntries;
}
uint32_t ViewWord(uint8_t* base, const rex::GuestGlobal& g, uint32_t i) { return Word(base, g, i % kMsgLogEntries); }

// Needs at least one entry, since the count is lowered without a test for 0. The codes stay in the
// ring until later text overwrites them; dropping only gives their share back to the total.
void Drop(uint8_t* base, History& log) {
  uint32_t oldest = Word(base, gMsgLogOldest) % kMsgLogEntries;
  uint32_t length = log.length[oldest];
  uint32_t total = Word(base, gMsgLogCharTotal);
  SetWord(base, gMsgLogCharTotal, total > length ? total - length : 0);
  log.length[oldest] = 0;
  SetWord(base, gMsgLogOldest, (oldest + 1) % kMsgLogEntries);
  SetWord(base, gMsgLogEntryCount, Count(base) - 1);
}

// parseMode, attribute: the parse; span: the name span's attribute, -1 for none.
void Append(PPCContext& ctx, uint8_t* base, uint32_t text, int32_t voice, int32_t snapshot, uint32_t parseMode,
            uint32_t attribute, int32_t span) {
  History log(base);
  // Leaving here keeps the history as it was: entries are dropped only once the new text has been
  // laid out.
  if (!log.ready() || !LayOut(ctx, base, text, parseMode, attribute, kLogRecord)) return;
  rex::Call(ctx, base, MsgPlaceText, kLogRecord);
  int32_t height = int32_t(Word(base, gMsgPlacedHeight));
  if (span >= 0) rex::Call(ctx, base, MsgMarkSpan, uint32_t(span));
  Work w(base);
  uint32_t n = w.count();
  // One drop frees a record, the loop after it frees codes: with 49,900 codes held and 300 to add,
  // entries go until 49,700 or fewer remain.
  if (Count(base) == kMsgLogEntries) Drop(base, log);
  while (Count(base) > 0 && Word(base, gMsgLogCharTotal) + n > kMsgLogRing) Drop(base, log);
  // In a full history the head index equals the oldest one, so the drop above must come before
  // this record is overwritten.
  uint32_t head = Word(base, gMsgLogHead) % kMsgLogEntries;
  uint32_t pos = Word(base, gMsgLogWritePos) % kMsgLogRing;
  log.start[head] = pos;
  log.length[head] = n;
  log.height[head] = height;
  log.voice[head] = voice;
  log.snapshot[head] = snapshot;
  SetWord(base, gMsgLogEntryCount, Count(base) + 1);
  SetWord(base, gMsgLogHead, (head + 1) % kMsgLogEntries);
  // An entry may run over the ring's end: 20 codes from position 49,990 finish at 9, and the next
  // entry starts at 10. Readers have to wrap the same way.
  for (uint32_t i = 0; i < n; ++i) {
    const MsgCharMetrics& m = w.metrics[i];
    log.codes[pos] = w.codes[i];
    // Coordinates are cut to 16 bits; MsgLogLayoutPage reads them back as signed, so -5 is stored
    // as 0xFFFB and returns as -5.
    log.positions[pos] = RingPosition{uint16_t(w.positions[i].x), uint16_t(w.positions[i].y)};
    uint8_t* metric = &log.metrics[4 * pos];
    metric[0] = uint8_t(m.nominal_width);
    metric[1] = uint8_t(m.nominal_height);
    metric[2] = uint8_t(m.scaled_width);
    metric[3] = uint8_t(m.scaled_height);
    log.attributes[pos] = w.attributes[i];
    pos = (pos + 1) % kMsgLogRing;
  }
  SetWord(base, gMsgLogWritePos, pos);
  SetWord(base, gMsgLogCharTotal, Word(base, gMsgLogCharTotal) + n);
}

// Only fills in the request fields of the channel record at index 3; no sound is started here.
void ReplayVoice(uint8_t* base, int32_t voice) {
  auto& ch =
      rex::GuestRef<quarn::sound::SoundChannel>(base, gSoundChannels.addr + 3 * sizeof(quarn::sound::SoundChannel));
  ch.requested_sound = voice;
  ch.requested_mode = 0;
  ch.requested_run = 1;
  ch.requested_restart = 1;
}

// Moves the page start on until the cursor is on the page.
void FollowCursor(uint8_t* base, uint32_t cursor) {
  // The cursor is on the page while it is below first + fit. With first 2, fit 3 and cursor 5,
  // first moves to 3; if the fit there is 3 too, ordinals 3-5 show and the loop stops.
  uint32_t first = Word(base, gMsgLogFirst);
  while (first < kMsgLogEntries && cursor + 1 > first + ViewWord(base, gMsgLogFit, first)) ++first;
  SetWord(base, gMsgLogFirst, first);
}

}  // namespace

// Resetting the counters is enough to empty the rings: without a count the old records are out of
// reach. The view's tables and cursor keep their values until MsgLogOpen.
PPC_FUNC(MsgLogClear) {
  for (const auto* g : {&gMsgLogEntryCount, &gMsgLogOldest, &gMsgLogHead, &gMsgLogCharTotal, &gMsgLogWritePos}) {
    SetWord(base, *g, 0);
  }
}

PPC_FUNC(MsgLogAppend) {
  rex::Args a(ctx, base);
  Append(ctx, base, a.u32(1), a.s32(2), a.s32(3), 1, 0, 24);
}

PPC_FUNC(MsgLogAppendVariant) {
  rex::Args a(ctx, base);
  uint32_t attribute = a.u32(4);
  // Masked to a byte, the span is never negative, so Append marks a name span for this variant
  // whatever is passed.
  int32_t span = int32_t(a.u32(5) & 0xFF);
  uint32_t mode = a.u32(6) != 0 ? 5 : 4;
  Append(ctx, base, a.u32(1), a.s32(2), a.s32(3), mode, attribute, span);
}

PPC_FUNC(MsgLogAppendQuoted) {
  rex::Args a(ctx, base);
  // Voice -1 means there is nothing to replay and no voice icon; span -1 skips the marking.
  Append(ctx, base, a.u32(1), -1, a.s32(2), 3, 29, -1);
}

PPC_FUNC(MsgLogOpen) {
  SetWord(base, gMsgLogCursor, 0);
  SetWord(base, gMsgLogFirst, 0);
  SetWord(base, gMsgLogLaidOutFirst, 0);
  History log(base);
  uint32_t n = Count(base);
  if (n == 0 || !log.ready()) return;
  const MsgLayout* l = Layout(base, kLogRecord, "MsgLogOpen");
  uint32_t gap = l ? l->u(21) : 0, view = l ? l->u(13) : 0;
  uint32_t oldest = Word(base, gMsgLogOldest);
  // Ordinals hide the ring's wrap from the view: with the oldest entry at 398, ordinal 3 is entry
  // 1.
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t e = (oldest + k) % kMsgLogEntries;
    SetWord(base, gMsgLogOrder, e, k);
    SetWord(base, gMsgLogHeights, uint32_t(int32_t(log.height[e])), k);
  }
  uint32_t lastStart = 0;
  // Counts how many entries fit from start s; the first counts even if it is taller than the view.
  // With view 100, gap 10 and three heights of 40, start 0 takes two (90; a third makes 140) and
  // start 1 takes the remaining two, so the last start is 1.
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t h = Word(base, gMsgLogHeights, s);
    uint32_t j = s + 1;
    while (j < n) {
      h += Word(base, gMsgLogHeights, j) + gap;
      if (view < h) break;
      ++j;
    }
    SetWord(base, gMsgLogFit, j - s, s);
    // The first start that reaches the newest entry is the last page; starting later would only
    // leave empty space below.
    if (j == n) {
      lastStart = s;
      for (uint32_t t = s + 1; t < n; ++t) SetWord(base, gMsgLogFit, kNoFit, t);
      break;
    }
  }
  SetWord(base, gMsgLogLastStart, lastStart);
  // The view opens at the newest entry, on the last page. Nothing is laid out here: MsgLogScroll
  // does it when the page start differs from the laid-out one, which was set to 0 above.
  SetWord(base, gMsgLogCursor, n - 1);
  SetWord(base, gMsgLogFirst, lastStart);
}

PPC_FUNC(MsgLogLayoutPage) {
  MsgSlot* s = Slot(base, 4, "MsgLogLayoutPage");
  History log(base);
  if (!s || !log.ready()) return;
  // Emptied before the checks, so that a refused page leaves no glyphs of the previous one in the
  // slot.
  s->glyph_count = 0;
  uint32_t n = Count(base);
  uint32_t first = Word(base, gMsgLogFirst);
  if (n == 0 || first >= n) return;
  uint32_t fit = Word(base, gMsgLogFit, first);
  if (fit == 0 || fit == kNoFit) return;
  const MsgLayout* l = Layout(base, kLogRecord, "MsgLogLayoutPage");
  int32_t x0 = l ? l->s(2) : 0, y = l ? l->s(3) : 0, gap = l ? int32_t(l->u(21)) : 0;
  uint32_t glyphs = 0;
  for (uint32_t k = 0; k < fit && first + k < n; ++k) {
    uint32_t e = Word(base, gMsgLogOrder, first + k) % kMsgLogEntries;
    uint32_t pos = log.start[e] % kMsgLogRing, length = log.length[e];
    for (uint32_t i = 0; i < length; ++i, pos = (pos + 1) % kMsgLogRing) {
      uint16_t code = log.codes[pos];
      // Control codes take a place in the ring but no glyph in the slot, hence the separate glyph
      // counter.
      if (code & kControlBit) continue;
      if (glyphs == kMsgSlotGlyphs) {
        Log()->warn("MsgLogLayoutPage: the page holds {} glyphs; the rest of it is not shown", kMsgSlotGlyphs);
        s->glyph_count = glyphs;
        return;
      }
      uint32_t colours = gMsgAttrColours.addr + 8 * log.attributes[pos];
      const uint8_t* m = &log.metrics[4 * pos];
      RingPosition p = log.positions[pos];
      s->colour[glyphs] = rex::GuestRead32(base, colours);
      s->shadow_colour[glyphs] = rex::GuestRead32(base, colours + 4);
      // The sheet has 64 glyphs a row: code 77 is column 13 of row 1.
      s->glyph_column[glyphs] = uint8_t(code & 63);
      s->glyph_row[glyphs] = uint8_t(code >> 6);
      s->glyph_width[glyphs] = m[0];
      s->glyph_height[glyphs] = m[1];
      s->x[glyphs] = int16_t(int16_t(uint16_t(p.x)) + x0);
      s->y[glyphs] = int16_t(int16_t(uint16_t(p.y)) + y);
      s->width[glyphs] = m[2];
      s->height[glyphs] = m[3];
      s->group[glyphs] = 0;
      s->reveal_time[glyphs] = 0;
      s->opacity[glyphs] = 255;
      ++glyphs;
    }
    y += int32_t(Word(base, gMsgLogHeights, first + k)) + gap;
  }
  s->glyph_count = glyphs;
}

PPC_FUNC(MsgLogScroll) {
  uint32_t n = Count(base);
  if (n == 0) return;
  History log(base);
  uint32_t cursor = Word(base, gMsgLogCursor);
  if (cursor >= n) cursor = n - 1;
  // A press with a voice to replay or without one ends the call, so the cursor does not move in
  // the same frame.
  if (rex::GuestRead32(base, gPadPressedAll) & 0x1100) {
    int32_t voice = log.ready() ? int32_t(log.voice[Word(base, gMsgLogOrder, cursor) % kMsgLogEntries]) : -1;
    if (voice != -1) ReplayVoice(base, voice);
    return;
  }
  uint32_t accel = rex::GuestRead32(base, gPadRepeatAccel), steady = rex::GuestRead32(base, gPadRepeatSteady);
  // The upward counterpart of FollowCursor: the page start moves only when the cursor has gone
  // above it.
  auto pullFirst = [&] {
    if (Word(base, gMsgLogFirst) > cursor) SetWord(base, gMsgLogFirst, cursor);
  };
  SetWord(base, gMsgLogCursor, cursor);
  if (accel & 0x0001) {
    if (cursor > 0) --cursor;
    pullFirst();
  }
  if (accel & 0x0002) {
    if (cursor < n - 1) ++cursor;
    FollowCursor(base, cursor);
  }
  if (steady & 0x0004) {
    // Tested before subtracting because the cursor is unsigned: from 7 it goes to 0 instead of
    // wrapping.
    cursor = cursor < 10 ? 0 : cursor - 10;
    pullFirst();
  }
  if (steady & 0x0008) {
    cursor = cursor + 10 < n - 1 ? cursor + 10 : n - 1;
    FollowCursor(base, cursor);
  }
  SetWord(base, gMsgLogCursor, cursor);
  // The page is copied again only when its start has moved; a cursor moving within the page needs
  // no new layout.
  if (Word(base, gMsgLogFirst) != Word(base, gMsgLogLaidOutFirst)) {
    rex::Call(ctx, base, MsgLogLayoutPage);
    SetWord(base, gMsgLogLaidOutFirst, Word(base, gMsgLogFirst));
  }
}

PPC_FUNC(MsgLogEntryValue) {
  uint32_t n = Count(base);
  History log(base);
  uint32_t cursor = Word(base, gMsgLogCursor);
  // Returned when there is no entry under the cursor or the blocks are missing.
  uint32_t v = 0xFFFF;
  if (n != 0 && log.ready() && cursor < n)
    v = uint32_t(int32_t(log.snapshot[Word(base, gMsgLogOrder, cursor) % kMsgLogEntries]));
  rex::Return(ctx, v);
}

PPC_FUNC(MsgLogDraw) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  uint32_t alpha = Alpha(a.s32(1));
  const MsgLayout* l = Layout(base, kLogRecord, "MsgLogDraw");
  if (!l || !Slot(base, 4, "MsgLogDraw")) return;
  SheetRect(ctx, base, kCellLogTitle.u, kCellLogTitle.v, kCellLogTitle.w, kCellLogTitle.h, 63, 8, 0xFFFFFF, alpha);
  int32_t x = l->s(2), y = l->s(3);
  uint32_t colour = Var(base, 2303) == 1 ? 0x77AA77 : 0xAA7777;
  rex::Call(ctx, base, DrawFillRect, uint32_t(x - 35), uint32_t(y - 1), l->u(12) + 36, l->u(13) + 2, colour, alpha / 4,
            1u);
  uint32_t n = Count(base);
  uint32_t first = Word(base, gMsgLogFirst), cursor = Word(base, gMsgLogCursor);
  History log(base);
  // A start outside the history gives 0, which skips the entry marks but still draws the scroll
  // bar.
  uint32_t fit = n != 0 && first < n ? Word(base, gMsgLogFit, first) : 0;
  if (fit != 0 && fit != kNoFit && log.ready()) {
    for (uint32_t k = 0; k < fit && first + k < n; ++k) {
      uint32_t e = Word(base, gMsgLogOrder, first + k) % kMsgLogEntries;
      int32_t h = int32_t(Word(base, gMsgLogHeights, first + k));
      if (log.voice[e] != -1) {
        SheetRect(ctx, base, kCellVoiceIcon.u, kCellVoiceIcon.v, kCellVoiceIcon.w, kCellVoiceIcon.h, x - 32, y,
                  0xFFFFFF, alpha);
      }
      if (first + k == cursor) {
        SheetRectScaled(ctx, base, kCellCursorBar.u, kCellCursorBar.v, kCellCursorBar.w, kCellCursorBar.h, x,
                        y + h - 42, x + int32_t(l->u(10)), y + h, alpha);
      }
      // Has to step exactly as MsgLogLayoutPage does, or icons and cursor bar drift away from
      // their texts.
      y += h + int32_t(l->u(21));
    }
  }
  SheetRect(ctx, base, kCellScrollTrack.u, kCellScrollTrack.v, kCellScrollTrack.w, kCellScrollTrack.h, 1126, 59,
            0xFFFFFF, alpha);
  uint32_t lastStart = Word(base, gMsgLogLastStart);
  // The thumb travels 530 pixels: start 10 of a last start of 20 gives 265, drawn at y 365. A
  // single page has last start 0 and must not reach the division.
  uint32_t t = lastStart == 0 ? 0 : first * 530 / lastStart;
  SheetRect(ctx, base, kCellScrollThumb.u, kCellScrollThumb.v, kCellScrollThumb.w, kCellScrollThumb.h, 1124,
            int32_t(100 + t), 0xFFFFFF, alpha);
}
