#pragma once
// The backdrop's styles and pieces, the menu overlay's drawing parts, and the accessors that the
// backdrop, menu overlay, dialog box and cursor menu share.
#include <cstdint>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"
#include "title/screens/globals.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

PPC_EXTERN_FUNC(ScreenBackdropLineScan);  // (opacity): style 0
PPC_EXTERN_FUNC(ScreenBackdropAlt);       // (opacity): style 2
PPC_EXTERN_FUNC(ScreenBackdropPiece);     // (alpha, angle): the panel style's five-quad ornament
PPC_EXTERN_FUNC(ScreenBackdropAltPiece);  // (alpha, angle, variant): a one-quad ornament of style 2

// The menu overlay's drawing parts, each given the layout's animation value (B and C none).
PPC_EXTERN_FUNC(ScreenMenuPartA);  // opening
PPC_EXTERN_FUNC(ScreenMenuPartB);  // blinking strip
PPC_EXTERN_FUNC(ScreenMenuPartC);  // settled base
PPC_EXTERN_FUNC(ScreenMenuPartD);  // list picture wipe-in
PPC_EXTERN_FUNC(ScreenMenuPartE);  // list picture change
PPC_EXTERN_FUNC(ScreenMenuPartF);  // main list unfolding
PPC_EXTERN_FUNC(ScreenMenuPartG);  // main list folding
PPC_EXTERN_FUNC(ScreenMenuPartH);  // list 0
PPC_EXTERN_FUNC(ScreenMenuPartI);  // list 1
PPC_EXTERN_FUNC(ScreenMenuPartJ);  // list 3
PPC_EXTERN_FUNC(ScreenMenuPartK);  // list 4

namespace quarn::screens {

// Script variables; the screens only use fixed numbers below 3,200.
inline uint32_t Var(uint8_t* base, uint32_t n) {
  return rex::GuestRead32(base, rex::GuestRead32(base, gScriptVars) + 4 * n);
}
inline void SetVar(uint8_t* base, uint32_t n, uint32_t v) {
  rex::GuestWrite32(base, rex::GuestRead32(base, gScriptVars) + 4 * n, v);
}
inline bool Flag(PPCContext& ctx, uint8_t* base, uint32_t n) {
  return rex::Call(ctx, base, GameTestFlag, n).u32() != 0;
}
inline uint32_t Word(uint8_t* base, const rex::GuestGlobal& g, uint32_t index = 0) {
  return rex::GuestRead32(base, g.addr + 4 * index);
}
inline void SetWord(uint8_t* base, const rex::GuestGlobal& g, uint32_t v, uint32_t index = 0) {
  rex::GuestWrite32(base, g.addr + 4 * index, v);
}

inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kSpritePair = 1;
inline constexpr uint32_t kFontSlot = 29;
inline constexpr uint32_t kInterfaceSheet = 30;
inline constexpr uint32_t kCommonSheet = 33;
inline constexpr uint32_t kBackdropSheet = 34;

inline constexpr uint32_t kTransitionVar = 1903;
inline constexpr uint32_t kBackdropStyleVar = 1735;

// Controller bits.
inline constexpr uint32_t kPadUp = 0x0001, kPadDown = 0x0002, kPadLeft = 0x0004, kPadRight = 0x0008;
inline constexpr uint32_t kPadConfirm = 0x1100;  // A or the left shoulder
inline constexpr uint32_t kPadCancel = 0x2400;   // B or the left trigger

// The common sheet's frame and title strip, which every backdrop style brings in with the
// contents; `from48` draws them already at v = 48 (the line-scan and gradient styles).
void DrawFrameAndStrip(PPCContext& ctx, uint8_t* base, uint32_t v, int32_t a, bool from48);

}  // namespace quarn::screens
