// The sound list: 37 pieces of music the player starts and stops on sound channel 4, in one of
// four play modes, with the elapsed time, level lights and pictures that come and go.
#include <algorithm>
#include <utility>

#include "rex/core/call.h"
#include "rex/core/call_watch.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/crt/crt.h"
#include "title/render2d/render2d.h"
#include "title/screens/gallery/gallery.h"
#include "title/screens/globals.h"
#include "title/screens/screens.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "title/sound/globals.h"
#include "title/sound/sound.h"
#include "title/text/text.h"

namespace {

// Runs a music player on words in guest memory: one routine opens the entries and clears the
// playback state, one handles input and playback, two draw. The input step moves the cursor,
// writes requests into the channel record, reads the channel's answer back and picks a follow-up
// by play mode. Three words carry a piece through this: playing is the entry asked for, timed the
// one the channel has confirmed, active the switch for clock, lights and pictures. Pictures
// advance at the end of the input step, while the lights advance as the frame is drawn.
constexpr uint32_t kEntries = 37, kNone = 255, kNoPicture = 99;
// The last top row is 37 - 11 = 26, so the lowest view shows entries 26 to 36.
constexpr uint32_t kLastTop = 26, kRows = 11;
constexpr uint32_t kChannel = gSoundChannels.addr + 4 * 136;  // record 4
constexpr uint32_t kWhite = 0xFFFFFF;
// Play and stop each hold two bits and are tested for nonzero, so either bit is enough.
constexpr uint32_t kPadUp = 0x0001, kPadDown = 0x0002, kPadPlay = 0x1100, kPadStop = 0x4040, kPadMode = 0x8000;

// The opacity comes from a script variable: its products are 32-bit and wrap, as the title's do.
int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// The index counts 32-bit words, not bytes.
uint32_t R32(uint8_t* base, const rex::GuestGlobal& g, uint32_t i = 0) {
  return rex::GuestRead32(base, g.addr + 4 * i);
}
void W32(uint8_t* base, const rex::GuestGlobal& g, uint32_t v, uint32_t i = 0) {
  rex::GuestWrite32(base, g.addr + 4 * i, v);
}
uint32_t Ch(uint8_t* base, uint32_t off) { return rex::GuestRead32(base, kChannel + off); }
void SetCh(uint8_t* base, uint32_t off, uint32_t v) { rex::GuestWrite32(base, kChannel + off, v); }
uint32_t Var(uint8_t* base, uint32_t n) { return rex::GuestRead32(base, R32(base, gScriptVars) + 4 * n); }
bool Flag(PPCContext& ctx, uint8_t* base, uint32_t n) { return rex::Call(ctx, base, GameTestFlag, n).u32() != 0; }
uint32_t Random(PPCContext& ctx, uint8_t* base, uint32_t n) { return rex::Call(ctx, base, GameRandom, n).u32(); }
// The range test comes first, so kNone (255) counts as unavailable and the 37-byte table is not
// read past its end.
bool Available(uint8_t* base, uint32_t e) {
  return e < kEntries && rex::GuestRead8(base, gSoundListAvail.addr + e) == 1;
}

// Clearing word 48 matters as much as the id: the input step reads a 1 there as the end of a
// piece, and an old one would end the new piece at once. The playing word is left to the caller.
void Start(uint8_t* base, uint32_t e) {
  SetCh(base, 0, rex::GuestRead8(base, gSoundListIds.addr + e));
  SetCh(base, 4, 1);
  SetCh(base, 8, 1);
  SetCh(base, 12, 1);
  SetCh(base, 48, 0);
}
// Clears the list's own words along with the channel request. With active at 0 the pictures start
// to fade, and with playing at kNone the input step cannot set active again until another entry
// starts.
void Stop(uint8_t* base) {
  W32(base, gSoundListActive, 0);
  SetCh(base, 12, 0);
  SetCh(base, 0, 0xFFFFFFFF);
  W32(base, gSoundListTimed, kNone);
  W32(base, gSoundListPlaying, kNone);
}
// Only the low 16 bits of word 88 are used, so a shift of 11 still fits in 32 bits. For a value of
// 100, shift 10 stores 102400 and shift 11 twice that, 204800.
void Fade(uint8_t* base, uint32_t shift) {
  SetCh(base, 64, 1);
  SetCh(base, 68, (Ch(base, 88) & 0xFFFF) << shift);
}

// The next available entry after `from` (255: from the start), or kNone; with `wrap` the
// search goes on from entry 0 after entry 36.
uint32_t NextAvailable(uint8_t* base, uint32_t from, bool wrap) {
  // An entry of 36 gives 37 here, which the loop treats as the end of the list: kNone without
  // wrap, entry 0 with it.
  uint32_t e = from >= kEntries ? 0 : from + 1;
  // The count covers a full round, so a wrapped search comes back to `from` itself last. From 5 it
  // tests 6 to 36, then 0 to 5, and a lone available entry is its own successor.
  for (uint32_t n = 0; n <= kEntries; ++n, ++e) {
    if (e >= kEntries) {
      if (!wrap) return kNone;
      e = 0;
    }
    if (Available(base, e)) return e;
  }
  return kNone;
}

void PictureStep(PPCContext& ctx, uint8_t* base) {
  uint32_t active = R32(base, gSoundListActive);
  for (uint32_t k = 0; k < 3; ++k) {
    uint32_t timer = R32(base, gSoundListPicTimer, k), opacity = R32(base, gSoundListPicOpacity, k);
    // Without active music the timer is dropped, which sends a visible picture straight into its
    // fade-out below.
    if (active == 0) timer = 0;
    if (timer != 0) {
      --timer;
      // Opacity climbs in steps of 16 and stops at 256, not 255, so that the drawing code's
      // multiply and shift by 8 gives back the full alpha.
      if (opacity <= 255) opacity += 16;
    } else if (opacity != 0) {
      opacity = opacity > 16 ? opacity - 16 : 0;
    }
    W32(base, gSoundListPicTimer, timer, k);
    W32(base, gSoundListPicOpacity, opacity, k);
    // A new picture is chosen only for a slot that is fully faded out, and only while music is
    // active.
    if (timer != 0 || opacity != 0 || active != 1) continue;

    // A picture no slot shows, this one's last included. The atlas table holds enough of them;
    // the bound only keeps a broken table from hanging the frame.
    uint32_t c = 0, r = 0, p = kNoPicture;
    bool found = false;
    for (int tries = 0; tries < 10000 && !found; ++tries) {
      // Dividing by 100 turns a draw below 1300 into a column from 0 to 12, and one below 500 into
      // a row from 0 to 4.
      c = Random(ctx, base, 1300) / 100;
      r = Random(ctx, base, 500) / 100;
      // Cells are stored row by row, 13 to a row: row 2, column 5 is byte 31. A cell holding 99
      // has no picture.
      p = rex::GuestRead8(base, gSoundListPicCells.addr + 13 * r + c);
      found = p != kNoPicture;
      for (uint32_t j = 0; j < 3 && found; ++j) found = p != R32(base, gSoundListPicNumber, j);
    }
    if (!found) {
      static bool logged = false;  // once: the input step runs every frame
      if (!std::exchange(logged, true))
        rex::log::Get("screens")->warn("sound list: the picture atlas has no picture left to show");
      // Timer and opacity stay 0, so the slot searches again on the next step.
      continue;
    }
    uint32_t sx = 0, sy = 0;
    // Columns and rows differ in size, so the source origin is the sum of the widths to the left
    // and the heights above. Column 2 starts at width 0 plus width 1.
    for (uint32_t i = 0; i < c; ++i) sx += R32(base, gSoundListPicWidths, i);
    for (uint32_t i = 0; i < r; ++i) sy += R32(base, gSoundListPicHeights, i);
    uint32_t w = R32(base, gSoundListPicWidths, c), h = R32(base, gSoundListPicHeights, r);
    W32(base, gSoundListPicNumber, p, k);
    W32(base, gSoundListPicSrcX, sx, k);
    W32(base, gSoundListPicSrcY, sy, k);
    W32(base, gSoundListPicWidth, w, k);
    W32(base, gSoundListPicHeight, h, k);
    // The timer counts input steps. Opacity is still 0 here, so the picture first shows after the
    // next step raises it to 16.
    W32(base, gSoundListPicTimer, Random(ctx, base, 300) + 300, k);
    uint32_t x = 0, y = 0;
    // After 51 tries the last position is kept even if it overlaps, which bounds the work in one
    // frame.
    for (int tries = 0; tries < 51; ++tries) {
      x = Random(ctx, base, 345) + 133;
      y = Random(ctx, base, 306) + 203;
      bool clear = true;
      for (uint32_t j = 0; j < 3 && clear; ++j) {
        if (j == k) continue;
        uint32_t xj = R32(base, gSoundListPicX, j), yj = R32(base, gSoundListPicY, j);
        uint32_t wj = R32(base, gSoundListPicWidth, j), hj = R32(base, gSoundListPicHeight, j);
        // Pictures may overlap by up to 31 pixels on an axis. Beside one at x 200 and 100 wide, x
        // 269 is clear because 200 + 100 - 31 is 269, while 268 still counts as a collision.
        clear = !(x < xj + wj - 31 && xj < x + w - 31 && y < yj + hj - 31 && yj < y + h - 31);
      }
      if (clear) break;
    }
    W32(base, gSoundListPicX, x, k);
    W32(base, gSoundListPicY, y, k);
  }
}

// Texel origin of an entry's title strip on sheet 33: two columns of strips, 19 in the first.
void StripOrigin(uint32_t e, uint32_t* u, uint32_t* v) {
  *u = e < 19 ? 1327 : 1687;
  *v = 40 * (e < 19 ? e : e - 19) + 1;
}

void Rect(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x,
          int32_t y, uint32_t alpha) {
  rex::Call(ctx, base, DrawSlotRect, slot, u, v, w, h, x, y, kWhite, alpha, 1u);
}

}  // namespace

PPC_FUNC(ScreenSoundListOpen) {
  // Entries 0 to 31 are open from the start; the five after them depend on the tests below. This
  // routine only sets bytes and does not clear one whose condition fails.
  for (uint32_t e = 0; e < 32; ++e) rex::GuestWrite8(base, gSoundListAvail.addr + e, 1);
  // Tests four flags in a row, so 821 stands for 821 to 824 and 830 for 830 to 833.
  auto any = [&](uint32_t first) {
    for (uint32_t f = first; f < first + 4; ++f) {
      if (Flag(ctx, base, f)) return true;
    }
    return false;
  };
  if (any(821)) {
    rex::GuestWrite8(base, gSoundListAvail.addr + 32, 1);
    rex::GuestWrite8(base, gSoundListAvail.addr + 34, 1);
  }
  uint32_t owned = R32(base, gCollectionBytes);
  // The word holds a guest pointer; while it is zero the byte at offset 275 must not be read.
  if (owned && rex::GuestRead8(base, owned + 275) != 0) rex::GuestWrite8(base, gSoundListAvail.addr + 33, 1);
  if (any(830)) {
    rex::GuestWrite8(base, gSoundListAvail.addr + 35, 1);
    rex::GuestWrite8(base, gSoundListAvail.addr + 36, 1);
  }
  for (uint32_t k = 0; k < 3; ++k) {
    W32(base, gSoundListPicOpacity, 0, k);
    W32(base, gSoundListPicTimer, 0, k);
    // With 99 in all three slots, no picture is ruled out for the first choice.
    W32(base, gSoundListPicNumber, kNoPicture, k);
  }
  // Cursor and top row are not reset, so the list reopens where it was left.
  W32(base, gSoundListMode, 0);
  W32(base, gSoundListFrames, 0);
  W32(base, gSoundListActive, 0);
  W32(base, gSoundListTimed, kNone);
  W32(base, gSoundListPlaying, kNone);
}

PPC_FUNC(ScreenSoundListInput) {
  uint32_t repeat = R32(base, gPadRepeatAccel), pressed = R32(base, gPadPressedAll);
  // Both stored words are clamped before use, which keeps top + cursor within 0 to 36.
  uint32_t cursor = std::min(R32(base, gSoundListCursor), kRows - 1);
  uint32_t top = std::min(R32(base, gSoundListTop), kLastTop);
  if (repeat & kPadUp) {
    // The cursor waits on row 1 while the list scrolls up beneath it, and reaches row 0 only once
    // top is 0.
    if (cursor >= 2) {
      --cursor;
    } else if (top > 0) {
      --top;
    } else if (cursor == 1) {
      cursor = 0;
    }
  }
  if (repeat & kPadDown) {
    // Mirrors the upward case: the cursor waits on row 9 until top is 26, then 26 + 9 = 35 still
    // allows one step to row 10, entry 36.
    if (cursor < 9) {
      ++cursor;
    } else if (top < kLastTop) {
      ++top;
    } else if (top + cursor < kEntries - 1) {
      ++cursor;
    }
  }
  W32(base, gSoundListCursor, cursor);
  W32(base, gSoundListTop, top);

  if (pressed & kPadPlay) {
    uint32_t e = top + cursor;
    // Pressing play on the entry already playing does not restart it.
    if (Available(base, e) && e != R32(base, gSoundListPlaying)) {
      Start(base, e);
      W32(base, gSoundListPlaying, e);
    }
  }
  // Handled after play, so stop wins when both are pressed in one step.
  if (pressed & kPadStop) {
    Stop(base);
    Fade(base, 11);
  }
  if (pressed & kPadMode) W32(base, gSoundListMode, (R32(base, gSoundListMode) + 1) & 3);

  // Read after the buttons: a start made just above has set word 12, so it already counts as busy
  // and the clock is zeroed in this same step.
  bool busy = Ch(base, 12) != 0 || Ch(base, 28) != 0;
  bool playing = Ch(base, 48) == 0 && Ch(base, 44) == 1;
  if (playing) W32(base, gSoundListFrames, R32(base, gSoundListFrames) + 1);
  if (Ch(base, 44) == 0 || busy) {
    W32(base, gSoundListFrames, 0);
  } else if (R32(base, gSoundListPlaying) != kNone) {
    W32(base, gSoundListActive, 1);
  }

  bool ended = false;
  uint32_t timed = R32(base, gSoundListTimed);
  if (timed < kEntries && !busy) {
    // The length divided by the rate is the time in seconds, times 60 in frames, plus 300 frames
    // of grace. A length of 4800000 at 48000 gives 6000, so the piece ends once the count passes
    // 6300. A zero length or rate turns this check off.
    uint32_t length = R32(base, gSoundListLengths, timed);
    if (length != 0) {
      uint32_t rate = rex::Call(ctx, base, SoundGetChannel4Rate).u32();
      // In 64 bits: a long piece's length x 60 passes 2^32 (30 minutes at 48 kHz would end at 5).
      if (rate != 0 && R32(base, gSoundListFrames) > uint64_t(length) * 60 / rate + 300) ended = true;
    }
  }
  bool over = Ch(base, 48) == 1 || ended;
  switch (R32(base, gSoundListMode)) {
    case 0:
      // Stops after one piece. The fade is added only when the frame count, not the channel, ended
      // it.
      if (over) {
        Stop(base);
        if (ended) Fade(base, 10);
      }
      break;
    case 1:
      // Through the list once: the next available entry, and a stop after the last.
      if (over && !busy) {
        uint32_t e = NextAvailable(base, R32(base, gSoundListPlaying), false);
        if (e == kNone) {
          Stop(base);
        } else {
          Start(base, e);
          W32(base, gSoundListPlaying, e);
        }
        if (ended) Fade(base, 10);
      }
      break;
    case 2:
      // Repeats the confirmed entry on word 48 alone; the frame count plays no part in this mode.
      if (Ch(base, 48) != 0 && timed < kEntries) Start(base, timed);
      break;
    case 3:
      if (over && !busy) {
        uint32_t e = NextAvailable(base, R32(base, gSoundListPlaying), true);
        if (e != kNone) {
          Start(base, e);
          W32(base, gSoundListPlaying, e);
        }
        if (ended) Fade(base, 10);
      }
      break;
    default: break;
  }

  if (playing) {
    // During a change of piece the old entry stays confirmed until the channel is no longer busy;
    // only when none is confirmed is the new one taken early.
    if (!busy || R32(base, gSoundListTimed) == kNone) W32(base, gSoundListTimed, R32(base, gSoundListPlaying));
  } else if (!busy) {
    W32(base, gSoundListTimed, kNone);
  }
  // Runs last so that a stop or start in this step already shows in the active word.
  PictureStep(ctx, base);
}

PPC_FUNC(ScreenSoundListPictures) {
  rex::Args a(ctx, base);
  uint32_t alpha = a.u32(1);
  for (uint32_t k = 0; k < 3; ++k) {
    uint32_t opacity = R32(base, gSoundListPicOpacity, k);
    if (opacity == 0) continue;
    // The source is trimmed by one texel on each side, keeping neighbouring atlas cells out. An
    // opacity of 128 with alpha 200 draws at 100.
    rex::Call(ctx, base, DrawSlotRect, 8u, R32(base, gSoundListPicSrcX, k) + 1, R32(base, gSoundListPicSrcY, k) + 1,
              R32(base, gSoundListPicWidth, k) - 2, R32(base, gSoundListPicHeight, k) - 2, R32(base, gSoundListPicX, k),
              R32(base, gSoundListPicY, k), kWhite, opacity * alpha >> 8, 1u);
  }
}

PPC_FUNC(ScreenSoundListFrame) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  int32_t alpha = a.s32(1);
  // Returning here also holds the level lights still, since they advance further down.
  if (alpha == 0) return;
  rex::Call(ctx, base, ScreenBackdrop, uint32_t(alpha));
  int32_t t = int32_t(Var(base, 1903));
  if (t < 48 || t > 1015) return;
  int32_t A, B, s;
  if (t <= 63) {
    // Fades in while sliding up: at 56 the alpha is half and the offset 80 pixels, at 63 the
    // offset is 10. B, the scroll bar's alpha, waits at 0.
    A = WrapMul(t - 48, alpha) >> 4, B = 0, s = (64 - t) * 10;
  } else {
    // The scroll bar follows later: its factor is 0 at 64 and reaches the full 256 at 80.
    A = alpha, B = WrapMul(std::min(16 * t - 1024, 256), alpha) >> 8, s = 0;
  }
  // Overrides both alphas for the way out: full at 1000 with no offset, one sixteenth at 1015 with
  // an offset of 150.
  if (t >= 1000) A = B = WrapMul(1016 - t, alpha) >> 4, s = 10 * t - 10000;
  uint32_t top = std::min(R32(base, gSoundListTop), kLastTop), cursor = std::min(R32(base, gSoundListCursor), 10u);

  Rect(ctx, base, 33, 1281, 1, 44, 453, 1107, 237, uint32_t(B));
  // The thumb travels 323 pixels over 26 steps: y is 281 at top 0, 442 at 13 and 604 at 26.
  Rect(ctx, base, 33, 1281, 456, 32, 32, 1110, int32_t(281 + 323 * top / 26), uint32_t(B));
  // The scaled call takes two corners rather than a size; list rows are 34 pixels apart.
  rex::Call(ctx, base, DrawSlotRectScaled, 30u, 101u, 1u, 126u, 42u, 722, s + 261 + 34 * int32_t(cursor), 1082,
            s + 303 + 34 * int32_t(cursor), kWhite, uint32_t(A), 1u);
  for (uint32_t j = 0; j < kRows; ++j) {
    // The default origin is the strip for unavailable entries. It lies right below the 18 strips
    // of the second column: 40 * 18 + 1 = 721.
    uint32_t e = top + j, u = 1687, v = 721;
    if (Available(base, e)) StripOrigin(e, &u, &v);
    Rect(ctx, base, 33, u, v, 358, 20, 723, s + 279 + 34 * int32_t(j), uint32_t(A));
  }

  bool active = R32(base, gSoundListActive) != 0;
  if (active) {
    // Around a restart no entry is confirmed yet: the playing line stays empty then.
    uint32_t timed = R32(base, gSoundListTimed);
    if (timed < kEntries) {
      uint32_t u, v;
      StripOrigin(timed, &u, &v);
      Rect(ctx, base, 33, u, v, 358, 38, 340, s + 136, uint32_t(A));
    }
    rex::Call(ctx, base, DrawBindSlotShader, 29u);
    uint32_t seconds = R32(base, gSoundListFrames) / 60;
    // Hours, minutes and seconds: 3725 seconds give 1, 2 and 5. Hours wrap at 100 to stay within
    // two digits.
    uint32_t parts[3] = {seconds / 3600 % 100, seconds % 3600 / 60, seconds % 60};
    rex::GuestStackFrame frame(ctx, 64);
    uint32_t text = frame.addr(), piece = frame.addr() + 32;
    // The text must start as an empty string because the pieces are appended to it.
    rex::GuestWrite8(base, text, 0);
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t format = i < 2 ? gSoundListClockFormat.addr : gSoundListSecondsFormat.addr;
      rex::Call(ctx, base, sprintf_s, piece, 32u, format, parts[i]);
      // Turns space padding into leading zeros, stopping at the terminator or the end of the
      // 32-byte buffer.
      for (uint32_t p = piece; p < piece + 32 && rex::GuestRead8(base, p); ++p) {
        if (rex::GuestRead8(base, p) == ' ') rex::GuestWrite8(base, p, '0');
      }
      rex::Call(ctx, base, strcat_s, text, 32u, piece);
    }
    rex::Call(ctx, base, MsgDrawAsciiText, 29u, 836, s + 136, text, 0x555555u, 10u, 20u, uint32_t(WrapMul(3, A) / 4));
  }
  Rect(ctx, base, 33, 1, 721 + 24 * (R32(base, gSoundListMode) & 3), 94, 22, 888, s + 179, uint32_t(A));

  if (active) {
    uint32_t tick = R32(base, gSoundListLightTick) + 1;
    // New random levels come on every eighth active frame; in between the stored ones are drawn
    // again.
    if (tick > 7) {
      tick = 0;
      for (uint32_t i = 0; i < 16; ++i) W32(base, gSoundListLights, Random(ctx, base, 1000), i);
    }
    W32(base, gSoundListLightTick, tick);
  } else {
    for (uint32_t i = 0; i < 16; ++i) W32(base, gSoundListLights, 0, i);
  }
  static constexpr uint32_t kLightV[4] = {490, 505, 519, 533}, kLightW[4] = {14, 13, 14, 14};
  static constexpr int32_t kLightY[4] = {129, 144, 158, 172};
  for (uint32_t g = 0; g < 4; ++g) {
    for (uint32_t r = 0; r < 4; ++r) {
      // For draws spread evenly below 1000, about half the lights are lit. The zeros written while
      // inactive leave all of them at half alpha.
      uint32_t lit = R32(base, gSoundListLights, 4 * g + r) >= 500;
      Rect(ctx, base, 33, 1281, kLightV[r], kLightW[r], 13, int32_t(249 + 14 * g), s + kLightY[r],
           lit ? uint32_t(A) : uint32_t(A >> 1));
    }
  }
  rex::Call(ctx, base, ScreenSoundListPictures, uint32_t(A));
}
