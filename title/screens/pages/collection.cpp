// The collection: the owned bytes gathered from the game's flags, the completeness test, the
// screen's view with its cursor, the input step, and the snapshot stash around a visit.
#include <cstring>

#include "title/screens/pages/pages.h"
#include "title/screens/screens.h"
#include "title/shell/save.h"

using namespace quarn::screens;

namespace {

constexpr uint32_t kVarChosenEntry = 1901, kVarOpenEntry = 1902, kVarAltTable = 2303;
constexpr uint32_t kFlagAllSpecials = 825;
constexpr uint32_t kEntryNone = 65535;
constexpr uint32_t kEntryIdBase = 2594, kEntrySkipFrom = 2956;  // entry number 362 is skipped

constexpr uint32_t kEntryFlagFirst = 2600, kEntryFlagLast = 3017, kEntryFlagCurrentLast = 2955;
constexpr uint32_t kItemFlagFirst = 2522, kItemFlagLast = 2599;
constexpr uint32_t kSpecialFlagFirst = 2510, kSpecialFlagLast = 2521;
constexpr uint32_t kSpecialIndex = 500;  // special item k at index 500 + k

// The persistent owned bytes, 0 (logged) while the block is not allocated.
uint32_t PersistentBytes(uint8_t* base, const char* who) {
  uint32_t p = Word(base, gCollectionBytes);
  if (p == 0) WarnOnce("{}: the collection block is not allocated", who);
  return p;
}

// The bytes every view shares: the entry flags up to `last`, the items that refer to an entry
// and the special items.
void FromFlags(PPCContext& ctx, uint8_t* base, uint8_t* out, uint32_t last, const char* who) {
  for (uint32_t f = kEntryFlagFirst; f <= last; ++f) out[f - kEntryFlagFirst] = Flag(ctx, base, f) ? 3 : 0;
  for (uint32_t f = kItemFlagFirst; f <= kItemFlagLast; ++f) {
    if (!Flag(ctx, base, f)) continue;
    uint32_t id = ItemCollectionId(base, f - kSpecialFlagFirst, who);
    if (id == 0) continue;
    if (int32_t i = CollectionIndex(id, who); i >= 0) out[i] |= 2;
  }
  for (uint32_t f = kSpecialFlagFirst; f <= kSpecialFlagLast; ++f) {
    if (Flag(ctx, base, f)) out[kSpecialIndex + f - kSpecialFlagFirst] = 3;
  }
}

// Places the cursor so that the list row of the first cell holding `id` stands in the window's
// seventh line where the list allows; a missing id leaves the cursor as it was (logged once).
void PlaceCursor(uint8_t* base, uint32_t id) {
  for (uint32_t k = 0; k < kCollectionRows; ++k) {
    for (uint32_t j = 0; j < kCollectionCols; ++j) {
      if (CollectionCell(base, false, k, j) != id) continue;
      uint32_t top = 0, row = k;
      if (k >= 6) {
        top = k - 6, row = 6;
        if (k - 6 > 222) top = 222, row = k - 222;
      }
      SetWord(base, gCollectionColumn, j);
      SetWord(base, gCollectionRow, row);
      SetWord(base, gCollectionTop, top);
      return;
    }
  }
  WarnOnce("ScreenCollectionOpen: cursor target id {} is in no cell of the grid; the cursor stays as it was",
           int32_t(id));
}

// The placement searches the main table; keep the cursor inside the table in force.
void KeepCursorInTable(uint8_t* base, bool alt) {
  uint32_t rows = alt ? kCollectionAltRows : kCollectionRows, cols = alt ? kCollectionAltCols : kCollectionCols;
  uint32_t top = Word(base, gCollectionTop), row = Word(base, gCollectionRow), col = Word(base, gCollectionColumn);
  if (top <= rows - kCollectionLines && row < kCollectionLines && col < cols) return;
  WarnOnce("ScreenCollectionOpen: cursor (top {}, line {}, column {}) outside the {} by {} table; moved inside",
           int32_t(top), int32_t(row), int32_t(col), rows, cols);
  if (row >= kCollectionLines) row = kCollectionLines - 1;
  if (top > rows - kCollectionLines) top = rows - kCollectionLines;
  if (col >= cols) col = cols - 1;
  SetWord(base, gCollectionTop, top);
  SetWord(base, gCollectionRow, row);
  SetWord(base, gCollectionColumn, col);
}

}  // namespace

PPC_FUNC(ScreenCollectionComplete) {
  REX_WATCH_CALL();
  uint32_t owned = PersistentBytes(base, "ScreenCollectionComplete");
  if (owned == 0) return rex::Return(ctx, 0u);
  for (uint32_t r = 0; r < kCollectionRows; ++r) {
    for (uint32_t c = 4; c < kCollectionCols; ++c) {
      uint32_t id = CollectionCell(base, false, r, c);
      if (id == 0) continue;
      int32_t i = CollectionIndex(id, "ScreenCollectionComplete");
      if (i < 0 || rex::GuestRead8(base, owned + uint32_t(i)) == 0) return rex::Return(ctx, 0u);
    }
  }
  rex::Return(ctx, 1u);
}

PPC_FUNC(ScreenCollectionGather) {
  REX_WATCH_CALL();
  uint32_t owned = PersistentBytes(base, "ScreenCollectionGather");
  if (owned == 0) return;
  uint8_t l[kCollectionIds] = {};
  FromFlags(ctx, base, l, kEntryFlagLast, "ScreenCollectionGather");
  l[494] = 0;
  l[491] = l[360];
  l[492] = l[360];
  l[490] = l[368];
  l[493] = l[363];
  for (uint32_t f = 830; f <= 833; ++f) {
    if (Flag(ctx, base, f)) {
      l[494] = 3;
      break;
    }
  }
  uint8_t* p = rex::GuestHost(base, owned);
  for (uint32_t i = 0; i < kCollectionIds; ++i) p[i] |= l[i];
}

PPC_FUNC(ScreenCollectionOpen) {
  rex::Args a(ctx, base);
  REX_WATCH_CALL();
  int32_t mode = a.s32(1);
  uint8_t* view = rex::GuestHost(base, gCollectionView.addr);
  bool persistent = mode == 1 || mode == 3;
  if (persistent) {
    uint32_t owned = PersistentBytes(base, "ScreenCollectionOpen");
    if (owned) {
      std::memcpy(view, rex::GuestHost(base, owned), kCollectionIds);
    } else {
      std::memset(view, 0, kCollectionIds);
    }
    if (mode == 1) {
      SetWord(base, gCollectionTop, 0);
      SetWord(base, gCollectionColumn, 0);
      SetWord(base, gCollectionRow, 0);
    }
    if (Flag(ctx, base, kFlagAllSpecials)) view[510] = view[511] = 3;
  } else {
    std::memset(view, 0, kCollectionIds);
    FromFlags(ctx, base, view, kEntryFlagCurrentLast, "ScreenCollectionOpen");
  }

  if (mode == 0) {
    PlaceCursor(base, Var(base, kVarOpenEntry) + kEntryIdBase);
  } else if (mode == 2 || mode == 3) {
    if (uint32_t item = Var(base, kVarPopupItem)) {
      if (uint32_t id = ItemCollectionId(base, item, "ScreenCollectionOpen")) PlaceCursor(base, id);
    }
  }

  bool alt = Var(base, kVarAltTable) == 1;
  if (alt) {
    SetWord(base, gCollectionColumns, kCollectionAltCols);
    SetWord(base, gCollectionRowCount, kCollectionAltRows);
    SetWord(base, gCollectionKind, 2);
  } else {
    SetWord(base, gCollectionKind, persistent ? 1 : 0);
    SetWord(base, gCollectionRowCount, kCollectionRows);
    SetWord(base, gCollectionColumns, view[510] ? 14 : 12);
  }
  KeepCursorInTable(base, alt);
}

PPC_FUNC(ScreenCollectionInput) {
  REX_WATCH_CALL();
  uint32_t top = Word(base, gCollectionTop), row = Word(base, gCollectionRow), col = Word(base, gCollectionColumn);
  if (Word(base, gPadPressedAll) & 0x1100) {
    uint32_t id = CollectionCell(base, Word(base, gCollectionKind) == 2, top + row, col);
    int32_t i = id ? CollectionIndex(id, "ScreenCollectionInput") : -1;
    uint8_t owned = i >= 0 ? ViewByte(base, uint32_t(i)) : 0;
    if (owned == 0) return SetVar(base, kVarChosenEntry, kEntryNone);
    if (owned == 2) SetFlag(ctx, base, kFlagEntryNews, true);
    SetVar(base, kVarChosenEntry, id - (id < kEntrySkipFrom ? kEntryIdBase : kEntryIdBase - 1));
    return;
  }
  uint32_t accel = Word(base, gPadRepeatAccel);
  int32_t rowCount = SWord(base, gCollectionRowCount);
  if (accel & 0x0001) {
    if (row > 1) {
      --row;
    } else if (top > 0) {
      --top;
    } else {
      row = 0;
    }
  }
  if (accel & 0x0002) {
    if (row < 9) {
      ++row;
    } else if (int64_t(top) < int64_t(rowCount) - 12) {
      ++top;
    } else {
      row = 10;
    }
  }
  uint32_t steady = Word(base, gPadRepeatSteady), cols = Word(base, gCollectionColumns);
  if (steady & 0x0004) col = col == 0 ? cols - 1 : col - 1;
  if (steady & 0x0008) col = col < cols - 1 ? col + 1 : 0;
  SetWord(base, gCollectionTop, top);
  SetWord(base, gCollectionRow, row);
  SetWord(base, gCollectionColumn, col);
}

PPC_FUNC(ScreenCollectionCopyBuffer) {
  REX_WATCH_CALL();
  rex::Call(ctx, base, GameStoreSnapshotCopy);
}

PPC_FUNC(ScreenCollectionRestore) {
  REX_WATCH_CALL();
  // A spare that was never stashed holds no game: applying it would clear the saved ranges of
  // flags and variables, and the next save would write that over a slot.
  if (rex::GuestRead8(base, gSnapshotScratch.addr + quarn::shell::slot::kState) != quarn::shell::slot::kValid) {
    WarnOnce("ScreenCollectionRestore: no snapshot was stashed; the game state stays as it is");
    return;
  }
  rex::Call(ctx, base, GameLoadSnapshotCopy);
  rex::Call(ctx, base, GameApplySnapshot);
}

// The collection command's operand 3 under its other name: the stashed snapshot comes back.
PPC_FUNC(ScreenCollectionSave) {
  REX_WATCH_CALL();
  rex::Call(ctx, base, ScreenCollectionRestore);
}
