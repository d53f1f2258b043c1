#pragma once
// Guest memory with the shell's state blocks and the save memory allocated, helpers to reach
// the live state, and a log capture of the save code.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "title/script/thread.h"
#include "title/shell/globals.h"
#include "title/shell/image_data.h"
#include "title/shell/save.h"
#include "title/shell/shell.h"

namespace quarn::test {

// What the save code logs.
class SaveLog : public LogCapture {
 public:
  SaveLog() : LogCapture("save") {}
};

class SaveTest : public GuestTest {
 protected:
  void SetUp() override {
    LoadBuiltImage(env);
    env.Call(GameAllocState);
    env.Call(GameSaveInit);
  }

  uint8_t* Host(uint32_t a) { return rex::GuestHost(base, a); }
  uint32_t Word(const rex::GuestGlobal& g, uint32_t i = 0) { return env.Read32(g.addr + 4 * i); }
  void SetWord(const rex::GuestGlobal& g, uint32_t v, uint32_t i = 0) { env.Write32(g.addr + 4 * i, v); }
  uint32_t VarAddr(uint32_t n) { return Word(gScriptVars) + 4 * n; }
  uint32_t Var(uint32_t n) { return env.Read32(VarAddr(n)); }
  void SetVar(uint32_t n, uint32_t v) { env.Write32(VarAddr(n), v); }
  uint8_t* FlagBytes() { return Host(Word(gGameFlags)); }
  uint32_t Slot(int n) { return gSaveSlots.addr + shell::kSaveSlotBytes * uint32_t(n); }
  uint32_t Thumb(int n) { return Word(gSlotThumbnails) + shell::kThumbBytes * uint32_t(n); }
  uint32_t Image() { return Word(gSaveFileBuffer); }
  std::vector<uint8_t> Bytes(uint32_t a, uint32_t n) { return std::vector<uint8_t>(Host(a), Host(a) + n); }

  // A deterministic non-zero fill that differs per seed.
  void Fill(uint32_t a, uint32_t n, uint32_t seed) {
    uint8_t* p = Host(a);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      p[i] = uint8_t(x >> 16);
    }
  }

  // A script thread in heap memory.
  uint32_t NewThread() {
    uint32_t t = env.heap().Alloc(sizeof(ScriptThread), true);
    return t;
  }
  ScriptThread& Thread(uint32_t t) { return rex::GuestRef<ScriptThread>(base, t); }
  uint32_t ScriptFile(uint32_t slot) { return Word(gScriptFiles, slot); }
};

}  // namespace quarn::test
