// The options screen: the rows bound to the settings words with their confirmed copies, the
// switch grid of row 4, the backup and restore around a visit, the input step and the drawing.
#include "title/screens/pages/pages.h"
#include "title/screens/screens.h"

using namespace quarn::screens;

namespace {

// Row 3 has a setting and is backed up, but the cursor steps over it in both directions and no
// marker is drawn for it.
constexpr uint32_t kRowCount = 11, kSwitchRow = 4, kSkipRow = 3, kAutoSkipRow = 8;
constexpr uint32_t kSwitchCount = 15, kSwitchColumns = 5;

// How left and right change a row's value.
enum class Edit {
  kSlider,    // held: -1 / +1 within 0..128
  kGrid,      // the switch cursor
  kReversed,  // left +1 up to max, right -1 down to 0 (laid out right to left)
  kOnOff,     // left -1 when not 0, right 1 when 0
  kOffOn,     // left 1 when 0, right -1 when not 0
  kStepped,   // left -1 down to 0, right +1 up to max
};

// Both fields are guest addresses. The setting is the live word that editing changes at once; the
// confirmed word is the value the row falls back to when it is left without confirming.
struct Row {
  uint32_t setting, confirmed;
  Edit edit;
  int32_t max;
};
// Row 4 has no words of its own, only zero addresses, so code that goes through the rows must
// leave it out before reading or writing.
constexpr Row kRows[kRowCount] = {
    {0x826FE298, gOptionsConfirmedRow0.addr, Edit::kSlider, 128},
    {0x826FCA40, gOptionsConfirmedRow1.addr, Edit::kSlider, 128},
    {0x826FE270, gOptionsConfirmedRow2.addr, Edit::kSlider, 128},
    {0x826FC968, gOptionsConfirmedRow3.addr, Edit::kSlider, 128},
    {0, 0, Edit::kGrid, 0},
    {0x826FE29C, gOptionsConfirmedRow5.addr, Edit::kReversed, 3},
    {0x826FE2A4, gOptionsConfirmedRow6.addr, Edit::kReversed, 2},
    {0x826FDA8C, gOptionsConfirmedRow7.addr, Edit::kOffOn, 1},
    {0x826FE290, gOptionsConfirmedRow8.addr, Edit::kOnOff, 1},
    {0x826FDA74, gOptionsConfirmedRow9.addr, Edit::kStepped, 3},
    {0x826FDA90, gOptionsConfirmedRow10.addr, Edit::kOffOn, 1},
};
// The table spells its setting addresses as numbers; these checks tie some of them to the named
// globals.
static_assert(kRows[0].setting == gSetting1.addr && kRows[3].setting == gSetting5.addr);
static_assert(kRows[8].setting == gSetting9.addr && kRows[10].setting == gSetting11.addr);

// The settings words without a row that a visit backs up, and where their copies go.
struct Kept {
  uint32_t word, copy;
};
constexpr Kept kKept[] = {
    {gTextMode.addr, gOptionsBackupAutoSkipMode.addr},
    {gSetting12.addr, gOptionsBackupSettingE27C.addr},
    {gSetting14.addr, gOptionsBackupSettingCA60.addr},
    {gSetting4.addr, gOptionsBackupSettingE28C.addr},
};
static_assert(gSetting12.addr == 0x826FE27C && gSetting14.addr == 0x826FCA60 && gSetting4.addr == 0x826FE28C);

uint32_t SelectedRow(uint8_t* base) { return Word(base, gOptionsRow); }
uint32_t SwitchAddr(uint32_t s) { return gSettingsArray32.addr + 4 * s; }

// Left (dir -1) or right (+1) on a row of values.
void Step(uint8_t* base, const Row& row, int dir) {
  int32_t v = SWord(base, row.setting);
  switch (row.edit) {
    // Left raises the value because MarkerAt places higher values further left on these rows.
    case Edit::kReversed:
      if (dir < 0 && v < row.max) ++v;
      if (dir > 0 && v > 0) --v;
      break;
    case Edit::kStepped:
      if (dir < 0 && v > 0) --v;
      if (dir > 0 && v < row.max) ++v;
      break;
    // A value already at the wanted end is left alone: left takes 1 to 0 and keeps 0, right takes
    // 0 to 1 and keeps anything else.
    case Edit::kOnOff: v = dir < 0 ? (v != 0 ? v - 1 : v) : (v == 0 ? 1 : v); break;
    case Edit::kOffOn: v = dir < 0 ? (v == 0 ? 1 : v) : (v != 0 ? v - 1 : v); break;
    // Slider rows get here too, since ScreenOptionsInput calls Step for any row but the grid. They
    // leave without a write, as the held buttons have already moved them.
    default: return;
  }
  SetWord(base, row.setting, uint32_t(v));
}

}  // namespace

// Confirms the selected row: the live setting becomes the confirmed value.
PPC_FUNC(ScreenOptionsLoadRow) {
  uint32_t r = SelectedRow(base);
  if (r >= kRowCount || r == kSwitchRow) return;
  uint32_t v = Word(base, kRows[r].setting);
  SetWord(base, kRows[r].confirmed, v);
  if (r == kAutoSkipRow) {
    uint32_t mode = Word(base, gTextMode);
    // Rebuilds the text mode from the row's value, keeping bit 2. With v = 1 and mode 5 the result
    // is 1 + 4 + 1 = 6. A mode whose low two bits are both 0 stays untouched.
    if (mode & 3) SetWord(base, gTextMode, v + (mode & 4) + 1);
  }
}

// The opposite direction to ScreenOptionsLoadRow: puts the confirmed value back and so drops a
// change that wasn't confirmed.
PPC_FUNC(ScreenOptionsStoreRow) {
  uint32_t r = SelectedRow(base);
  if (r >= kRowCount || r == kSwitchRow) return;
  SetWord(base, kRows[r].setting, Word(base, kRows[r].confirmed));
}

// The rows are backed up into the same confirmed words that ScreenOptionsLoadRow writes, so
// confirming a row during the visit also replaces its backup. The kept words and the switches have
// copies that confirming doesn't touch.
PPC_FUNC(ScreenOptionsBackup) {
  REX_WATCH_CALL();
  for (uint32_t r = 0; r < kRowCount; ++r) {
    if (r != kSwitchRow) SetWord(base, kRows[r].confirmed, Word(base, kRows[r].setting));
  }
  for (const Kept& k : kKept) SetWord(base, k.copy, Word(base, k.word));
  // Copies all 32 switch words, although the grid reaches only the first 15.
  for (uint32_t s = 0; s < 32; ++s) SetWord(base, gOptionsBackupSwitches.addr + 4 * s, Word(base, SwitchAddr(s)));
}

// Needs an earlier ScreenOptionsBackup, since it writes the copies back without checking that they
// were filled.
PPC_FUNC(ScreenOptionsRestore) {
  REX_WATCH_CALL();
  for (uint32_t r = 0; r < kRowCount; ++r) {
    if (r != kSwitchRow) SetWord(base, kRows[r].setting, Word(base, kRows[r].confirmed));
  }
  for (const Kept& k : kKept) SetWord(base, k.word, Word(base, k.copy));
  for (uint32_t s = 0; s < 32; ++s) SetWord(base, SwitchAddr(s), Word(base, gOptionsBackupSwitches.addr + 4 * s));
  // This word takes row 0's value as well, so the two agree after a restore.
  SetWord(base, gSetting0, Word(base, kRows[0].confirmed));
}

// The steps run in a fixed order: cancel, up and down, held sliders, left and right, confirm. The
// row and switch are read again in each step, so a press of down together with right acts on the
// new row. Cancel ends the call before any other button counts.
PPC_FUNC(ScreenOptionsInput) {
  REX_WATCH_CALL();
  if (Word(base, gPadPressedAll) & 0x2400) {
    rex::Call(ctx, base, ScreenOptionsStoreRow);
    return;
  }
  uint32_t steady = Word(base, gPadRepeatSteady);
  auto row = [&] { return SelectedRow(base); };
  auto sw = [&] { return Word(base, gOptionsSwitch); };
  if (steady & 0x0001) {
    // Leaving a row undoes its unconfirmed change. This must come before the row number moves,
    // because the called function works on the selected row.
    rex::Call(ctx, base, ScreenOptionsStoreRow);
    uint32_t r = row(), s = sw();
    if (r == kSwitchRow) {
      // The grid is three lines of five, so up takes switch 7 to 2. From the top line it leaves
      // for row 2, passing over row 3.
      if (s >= 5) {
        SetWord(base, gOptionsSwitch, s - 5);
      } else {
        SetWord(base, gOptionsRow, 2);
      }
    } else {
      r = r == 0 ? 10 : r - 1;
      SetWord(base, gOptionsRow, r);
      // Coming from below, the cursor enters on the bottom line and keeps its column: switch 7
      // becomes 10 + 2 = 12. Values from 10 on are there already.
      if (r == kSwitchRow && s <= 9) SetWord(base, gOptionsSwitch, 10 + s % 5);
    }
  }
  if (steady & 0x0002) {
    rex::Call(ctx, base, ScreenOptionsStoreRow);
    uint32_t r = row(), s = sw();
    if (r == kSwitchRow) {
      if (s < 10) {
        SetWord(base, gOptionsSwitch, s + 5);
      } else {
        SetWord(base, gOptionsRow, 5);
      }
    } else {
      r = r == 10 ? 0 : r + 1;
      if (r == kSkipRow) r = kSwitchRow;
      SetWord(base, gOptionsRow, r);
      // Coming from above, it enters on the top line in the same column, so switch 12 becomes 2.
      if (r == kSwitchRow && s >= 5) SetWord(base, gOptionsSwitch, s % 5);
    }
  }
  uint32_t held = Word(base, gPadHeldAll);
  // Sliders follow the held buttons and move by one on each call, without waiting for the repeat.
  // Both tests share v, so holding left and right together at 64 writes 63 and then 64 again.
  if (uint32_t r = row(); r <= kSkipRow) {
    int32_t v = SWord(base, kRows[r].setting);
    if ((held & 0x0004) && v != 0) SetWord(base, kRows[r].setting, uint32_t(--v));
    if ((held & 0x0008) && v < 128) SetWord(base, kRows[r].setting, uint32_t(++v));
  }
  if (steady & 0x0004) {
    uint32_t r = row(), s = sw();
    if (r == kSwitchRow) {
      // Left and right wrap within a line: left from switch 5 goes to 9, and right from 9 goes
      // back to 5.
      SetWord(base, gOptionsSwitch, s % kSwitchColumns == 0 ? s + 4 : s - 1);
    } else if (r < kRowCount) {
      Step(base, kRows[r], -1);
    }
  }
  if (steady & 0x0008) {
    uint32_t r = row(), s = sw();
    if (r == kSwitchRow) {
      SetWord(base, gOptionsSwitch, s % kSwitchColumns == 4 ? s - 4 : s + 1);
    } else if (r < kRowCount) {
      Step(base, kRows[r], +1);
    }
  }
  if (Word(base, gPadPressedAll) & 0x1100) {
    if (row() == kSwitchRow) {
      uint32_t s = sw();
      if (s < kSwitchCount) {
        // Flips the live word directly; switches have no confirmed copy and need no second step.
        SetWord(base, SwitchAddr(s), Word(base, SwitchAddr(s)) ^ 1);
      } else {
        WarnOnce("ScreenOptionsInput: switch {} is outside 0..{}; not flipped", int32_t(s), kSwitchCount - 1);
      }
    } else {
      rex::Call(ctx, base, ScreenOptionsLoadRow);
    }
  }
}

namespace {

struct Marker {
  int32_t x, y;
};
// Where row r shows value v; rows 3 and 4 have none.
Marker MarkerAt(uint32_t r, int32_t v) {
  switch (r) {
    // Maps 0..128 onto 365 pixels of track: 0 stands at x = 209, 64 at 391 and 128 at 574.
    case 0: return {209 + 365 * v / 128, 142};
    case 1: return {209 + 365 * v / 128, 237};
    case 2: return {209 + 365 * v / 128, 332};
    case 5: return {1031 - 88 * v, 139};
    case 6: return {943 - 88 * v, 224};
    case 7: return {855 - 88 * v, 309};
    case 8: return {767 + 120 * v, 394};
    // Three choices fit beside each other at 767, 887 and 1007; the fourth goes on a second line
    // under the first.
    case 9: return v == 3 ? Marker{767, 514} : Marker{767 + 120 * v, 479};
    default: return {855 - 88 * v, 599};
  }
}

}  // namespace

PPC_FUNC(ScreenOptionsFrame) {
  rex::Args args(ctx, base);
  REX_WATCH_CALL();
  int32_t a = args.s32(1);
  rex::Call(ctx, base, ScreenBackdrop, uint32_t(a));
  int32_t t = int32_t(Var(base, kVarTransition));
  if (t < 48 || t > 1015) return;
  // A counter of 64 frames that drives the blinking below. It only advances while the screen is
  // drawn, as the return above comes first.
  uint32_t pulse = (Word(base, gOptionsPulse) + 1) & 63;
  SetWord(base, gOptionsPulse, pulse);
  int32_t alpha = a, s = 0;
  // Halfway in, at t = 56, the alpha is half of a and the slide 80 pixels; t = 1008 gives the same
  // on the way out.
  if (t < 64) {
    alpha = ((t - 48) * a) >> 4, s = (64 - t) * 10;
  } else if (t >= 1000) {
    alpha = ((1016 - t) * a) >> 4, s = 10 * t - 10000;
  }

  uint32_t selected = SelectedRow(base);
  for (uint32_t r : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 9u, 10u}) {
    bool slider = r <= 2;
    uint32_t w = slider ? 33 : 36, h = slider ? 33 : 30, u = slider ? 1383 : 1418;
    // Each row shows its confirmed value. The selected row then gets a second marker at the live
    // value, drawn later so that it covers the first when the two agree.
    Marker m = MarkerAt(r, SWord(base, kRows[r].confirmed));
    Rect(ctx, base, kScreenSheet, u, 352, w, h, m.x, s + m.y, alpha);
    if (r != selected) continue;
    m = MarkerAt(r, SWord(base, kRows[r].setting));
    Rect(ctx, base, kScreenSheet, u, 317, w, h, m.x, s + m.y, alpha);
  }

  for (uint32_t l = 0; l < 3; ++l) {
    for (uint32_t c = 0; c < kSwitchColumns; ++c) {
      // The pictures for on start at texel row 1 and those for off at 159, both laid out in the
      // same three lines of five as the grid.
      bool on = Word(base, SwitchAddr(5 * l + c)) != 0;
      Rect(ctx, base, kScreenSheet, 1281 + 95 * c, (on ? 1 : 159) + 52 * l, 93, 50, 170 + 95 * int32_t(c),
           s + 429 + 52 * int32_t(l), alpha);
    }
  }

  if (selected == kSwitchRow) {
    uint32_t sw = Word(base, gOptionsSwitch);
    int32_t x = 165 + 95 * int32_t(sw % 5), y = s + 424 + 52 * int32_t(sw / 5);
    // For 16 frames the switch cursor is drawn whole, then for 16 as four quarters, each moved 2
    // pixels outwards, which makes it seem to pulse.
    if (pulse & 16) {
      Rect(ctx, base, kScreenSheet, 1281, 317, 100, 55, x, y, alpha);
    } else {
      Rect(ctx, base, kScreenSheet, 1281, 317, 50, 27, x - 2, y - 2, alpha);
      Rect(ctx, base, kScreenSheet, 1331, 317, 50, 27, x + 52, y - 2, alpha);
      Rect(ctx, base, kScreenSheet, 1281, 344, 50, 28, x - 2, y + 29, alpha);
      Rect(ctx, base, kScreenSheet, 1331, 344, 50, 28, x + 52, y + 29, alpha);
    }
  }

  int32_t r = int32_t(selected);
  int32_t x = r <= 4 ? 136 : 729;
  // Rows 0..3 lie 95 pixels apart and rows 5..9 85 apart, starting at 100 in both columns. The
  // grid and row 10 have places of their own, 385 and 560.
  int32_t o = r <= 3 ? 95 * r + 100 : r == 4 ? 385 : r <= 9 ? 85 * r - 325 : 560;
  // Row 3 is never selected, so the grid shares its strip: 42 * 3 + 385 and 42 * 4 + 343 are both
  // 511. Later rows go on from there in steps of 42.
  uint32_t v = uint32_t(r <= 3 ? 42 * r + 385 : 42 * r + 343);
  // Goes up from 32 to 64 and back down to 33 over the 64 frames, so the highlight swings between
  // half and full alpha.
  int32_t f = pulse < 32 ? int32_t(pulse) + 32 : 96 - int32_t(pulse);
  Rect(ctx, base, kScreenSheet, 1281, v, 516, 40, x, s + o - 3, (alpha * f) >> 6);
}
