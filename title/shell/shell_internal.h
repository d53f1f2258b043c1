#pragma once
// Small accessors the shell's own files share: words, script variables and flags.
#include <cstdint>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::shell {

inline uint32_t Word(uint8_t* base, const rex::GuestGlobal& g, uint32_t index = 0) {
  return rex::GuestRead32(base, g.addr + 4 * index);
}
inline void SetWord(uint8_t* base, const rex::GuestGlobal& g, uint32_t v, uint32_t index = 0) {
  rex::GuestWrite32(base, g.addr + 4 * index, v);
}

// Script variable n; the shell only uses fixed numbers below 3,200.
inline uint32_t Var(uint8_t* base, uint32_t n) { return rex::GuestRead32(base, Word(base, gScriptVars) + 4 * n); }
inline void SetVar(uint8_t* base, uint32_t n, uint32_t v) {
  rex::GuestWrite32(base, Word(base, gScriptVars) + 4 * n, v);
}

inline bool Flag(PPCContext& ctx, uint8_t* base, uint32_t n) {
  return rex::Call(ctx, base, GameTestFlag, n).u32() != 0;
}
inline void SetFlag(PPCContext& ctx, uint8_t* base, uint32_t n, bool on) {
  rex::Call(ctx, base, GameSetFlag, n, uint32_t(on));
}

}  // namespace quarn::shell
