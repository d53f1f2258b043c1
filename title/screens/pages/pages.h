#pragma once
// The collection, item pop-up, statistics, options and thumbnail screens: their own further
// routines, the numbers they share and small accessors over script variables, flags and words.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "rex/core/call.h"
#include "rex/core/call_watch.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "title/render2d/render2d.h"
#include "title/screens/globals.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

PPC_EXTERN_FUNC(ScreenCollectionAltFrame);  // (opacity): the collection's alternative table
PPC_EXTERN_FUNC(ScreenOptionsLoadRow);      // the selected row's confirmed word = its settings word
PPC_EXTERN_FUNC(ScreenOptionsStoreRow);     // the selected row's settings word = its confirmed word
PPC_EXTERN_FUNC(ScreenThumbCompare);        // (record a, record b) -> 1 when b's date is later
PPC_EXTERN_FUNC(ScreenThumbNewestPage);     // -> index in the page of its newest present record

namespace quarn::screens {

inline rex::log::Logger* PagesLog() { return rex::log::Get("screens"); }

// One warning a distinct message: the drawers run every frame.
template <typename... A>
void WarnOnce(fmt::format_string<A...> f, A&&... args) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::string msg = fmt::format(f, std::forward<A>(args)...);
  std::lock_guard lock(mutex);
  if (said.insert(msg).second) PagesLog()->warn("{}", msg);
}

// Collection.
constexpr uint32_t kCollectionFirstId = 2600;
constexpr uint32_t kCollectionIds = 512;
constexpr uint32_t kCollectionRows = 233, kCollectionCols = 14;
constexpr uint32_t kCollectionAltRows = 42, kCollectionAltCols = 10;
constexpr uint32_t kCollectionLines = 11;
constexpr uint32_t kFirstCollectionItem = 12, kItemCollectionIdCount = 74;

// Texture slots and colours.
constexpr uint32_t kFontSheet = 29, kWindowSheet = 30, kThumbAtlas = 31, kScreenSheet = 33;
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr uint32_t kIconPair = 1;

// Script variables and flags several screens read.
constexpr uint32_t kVarTransition = 1903;
constexpr uint32_t kVarPopupItem = 1743;
constexpr uint32_t kFlagPersistentView = 1907;
constexpr uint32_t kFlagEntryNews = 1910;
constexpr uint32_t kFlagMessageHidden = 1244;

inline uint32_t Word(uint8_t* base, uint32_t addr) { return rex::GuestRead32(base, addr); }
inline int32_t SWord(uint8_t* base, uint32_t addr) { return int32_t(rex::GuestRead32(base, addr)); }
inline void SetWord(uint8_t* base, uint32_t addr, uint32_t v) { rex::GuestWrite32(base, addr, v); }

inline uint32_t Var(uint8_t* base, uint32_t n) { return Word(base, Word(base, gScriptVars) + 4 * n); }
inline void SetVar(uint8_t* base, uint32_t n, uint32_t v) { SetWord(base, Word(base, gScriptVars) + 4 * n, v); }
inline bool Flag(PPCContext& ctx, uint8_t* base, uint32_t n) { return rex::Call(ctx, base, GameTestFlag, n).u32(); }
inline void SetFlag(PPCContext& ctx, uint8_t* base, uint32_t n, bool on) {
  rex::Call(ctx, base, GameSetFlag, n, uint32_t(on));
}

// The collection id of item n (12..85), 0 when the item has none (logged once).
inline uint32_t ItemCollectionId(uint8_t* base, uint32_t item, const char* who) {
  uint32_t i = item - kFirstCollectionItem;
  if (i >= kItemCollectionIdCount) {
    WarnOnce("{}: item {} has no collection entry", who, int32_t(item));
    return 0;
  }
  return rex::GuestRead16(base, gItemCollectionIds.addr + 2 * i);
}
// The owned-byte index of id x, or -1 (logged once) for an id outside the collection.
inline int32_t CollectionIndex(uint32_t id, const char* who) {
  uint32_t i = id - kCollectionFirstId;
  if (i >= kCollectionIds) {
    WarnOnce("{}: collection id {} is outside {}..{}", who, int32_t(id), kCollectionFirstId,
             kCollectionFirstId + kCollectionIds - 1);
    return -1;
  }
  return int32_t(i);
}
inline uint8_t ViewByte(uint8_t* base, uint32_t i) { return rex::GuestRead8(base, gCollectionView.addr + i); }
// The id in a cell of the main (alt false) or the alternative table; 0 outside it.
inline uint32_t CollectionCell(uint8_t* base, bool alt, uint32_t row, uint32_t col) {
  uint32_t rows = alt ? kCollectionAltRows : kCollectionRows, cols = alt ? kCollectionAltCols : kCollectionCols;
  if (row >= rows || col >= cols) return 0;
  return rex::GuestRead16(base, (alt ? gCollectionAltTable.addr : gCollectionTable.addr) + 2 * (row * cols + col));
}
// Byte b of the row information of a list row; 0xFF (no bracket, blank glyph) outside the table.
inline uint8_t CollectionRowInfo(uint8_t* base, bool alt, uint32_t row, uint32_t b) {
  if (row >= (alt ? kCollectionAltRows : kCollectionRows)) return 0xFF;
  return rex::GuestRead8(base, (alt ? gCollectionAltRowInfo.addr : gCollectionRowInfo.addr) + 8 * row + b);
}

// Drawing: a rectangle of a texture slot at its own size, in white with shader pair 1.
inline void Rect(PPCContext& ctx, uint8_t* base, uint32_t slot, uint32_t u, uint32_t v, uint32_t w, uint32_t h,
                 int32_t x, int32_t y, int32_t alpha) {
  rex::Call(ctx, base, DrawSlotRect, slot, u, v, w, h, uint32_t(x), uint32_t(y), kWhite, uint32_t(alpha), kIconPair);
}

}  // namespace quarn::screens
