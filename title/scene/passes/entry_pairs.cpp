// The entry pairs: two script words that name picture entries to be played as timed passes at
// their draw level, and the dispatch to the pass of each entry's handler kind.
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "title/scene/passes/passes.h"
#include "title/scene/scene.h"
#include "title/shell/globals.h"

namespace {

constexpr uint32_t kVarPairs = 3178;       // pair slots 0 and 1
constexpr uint32_t kVarEntries = 2600;     // entry k's 20 words
constexpr uint32_t kVarEntrySlots = 1849;  // + entry number: its texture slot
constexpr uint32_t kEntryOpacity = 7, kEntryLevel = 10, kEntryFade = 14, kEntryKind = 15;
constexpr uint32_t kPairSlots = 2, kEntryCount = 8;

uint32_t VarAddr(uint8_t* base, uint32_t n) { return rex::GuestRead32(base, gScriptVars) + 4 * n; }
uint32_t Var(uint8_t* base, uint32_t n) { return rex::GuestRead32(base, VarAddr(base, n)); }

}  // namespace

PPC_FUNC(SceneSetEntryPair) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1), entry = a.u32(2), second = a.u32(3);
  if (i >= kPairSlots) {
    rex::log::Get("scene")->warn("SceneSetEntryPair: there is no pair slot {}; refused", int32_t(i));
    return;
  }
  rex::GuestWrite32(base, VarAddr(base, kVarPairs + i), (second << 8) + entry);
}

PPC_FUNC(SceneDrawEntryPair) {
  rex::Args a(ctx, base);
  uint32_t level = a.u32(1);
  for (uint32_t slot = 0; slot < kPairSlots; ++slot) {
    uint32_t word = Var(base, kVarPairs + slot);
    uint32_t entry = word & 0xFF, second = (word >> 8) & 0xFF;
    if (entry == 0) continue;
    if (entry > kEntryCount) {
      // Its words would lie past the entries, up to beyond the script variables.
      static bool logged = false;
      if (!logged)
        rex::log::Get("scene")->warn("SceneDrawEntryPair: pair {} names entry {} of 8; not played", slot, entry);
      logged = true;
      continue;
    }
    uint32_t v = kVarEntries + 20 * (entry - 1);
    uint32_t opacity = Var(base, v + kEntryOpacity);
    if (Var(base, v + kEntryLevel) != level || opacity == 0) continue;
    uint32_t ta = Var(base, kVarEntrySlots + entry), tb = Var(base, kVarEntrySlots + second);
    uint32_t frame = Var(base, v + kEntryFade);
    PPCFunc* pass = nullptr;
    switch (Var(base, v + kEntryKind)) {
      case 0: pass = SceneEntryPassType0; break;
      case 1: pass = SceneEntryPassType1; break;
      case 2: pass = SceneEntryPassType2; break;
      case 10: pass = SceneEntryPassType10; break;
      case 11: pass = SceneEntryPassType11; break;
      case 12: pass = SceneEntryPassType12; break;
      default: continue;
    }
    rex::Call(ctx, base, pass, ta, tb, frame, opacity);
  }
}
