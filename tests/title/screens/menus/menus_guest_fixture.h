#pragma once
// The screens' logic on the built image without graphics: script variables, flags and the
// controller words that the input steps read.
#include <cstring>
#include <string_view>

#include "rex/core/guest.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/screens/globals.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "title/text/text.h"
#include "tools/script_asm/script_asm.h"

namespace quarn::test {

class MenusGuestTest : public GuestTest {
 protected:
  void SetUp() override {
    LoadBuiltImage(env);
    env.Call(GameAllocState);
    env.Call(MsgInit);
  }
  uint32_t Var(uint32_t n) { return env.Read32(env.Read32(gScriptVars) + 4 * n); }
  void SetVar(uint32_t n, uint32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, v); }
  void SetFlag(uint32_t n, bool on) { env.Call(GameSetFlag, n, uint32_t(on)); }
  void ClearFlags(std::initializer_list<uint32_t> flags) {
    for (uint32_t f : flags) SetFlag(f, false);
  }
  uint32_t Word(const rex::GuestGlobal& g, uint32_t i = 0) { return env.Read32(g.addr + 4 * i); }
  void SetWord(const rex::GuestGlobal& g, uint32_t v, uint32_t i = 0) { env.Write32(g.addr + 4 * i, v); }
  // One frame's controller: directions on the steady repeat mask, buttons newly pressed.
  void Pad(uint32_t repeat, uint32_t pressed = 0) {
    env.Write32(gPadRepeatSteady, repeat);
    env.Write32(gPadPressedAll, pressed);
  }
  // An encoded message text on the heap.
  uint32_t Text(std::string_view msg) {
    auto r = script_asm::EncodeText(msg);
    uint32_t a = env.heap().Alloc(uint32_t(r.file.size()), true);
    std::memcpy(rex::GuestHost(base, a), r.file.data(), r.file.size());
    return a;
  }
};

}  // namespace quarn::test
