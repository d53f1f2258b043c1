#pragma once
// What the interpreter's files share. Script data is outside input: a bad value found while a
// thread runs throws ScriptFault, which the dispatch loop turns into the end of that thread
// and one log line.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"
#include "title/script/globals.h"
#include "title/script/opcodes.h"
#include "title/script/thread.h"

namespace quarn::script {

constexpr int kScriptSlots = 9;
constexpr int kScriptVarCount = 3200;
constexpr uint32_t kScriptTurnBudget = 100000;  // commands in one turn

struct ScriptFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Fault(const std::string& what);

// The nine buffers as they were at the threads' initialisation; script addresses are checked
// against these, whatever gScriptFiles holds later. Script reads stay in the buffer of the
// command being run (its window), or fault.
struct ScriptBounds {
  uint32_t buffers[kScriptSlots];
  int lastSlot;
  uint32_t windowLo;  // 0: no window
  uint32_t vars;      // gScriptVars' block, 0 when it was not usable
  uint32_t flags;     // gGameFlags' bitmap, likewise
};
extern ScriptBounds gBounds;

void CaptureBuffers(uint8_t* base);
inline uint32_t BufferBase(int slot) { return slot >= 0 && slot < kScriptSlots ? gBounds.buffers[slot] : 0; }
// -1 outside the nine buffers.
inline int SlotOf(uint32_t addr) {
  uint32_t b = gBounds.buffers[gBounds.lastSlot];
  if (b != 0 && addr - b < kScriptBufferBytes) return gBounds.lastSlot;
  for (int s = 0; s < kScriptSlots; ++s) {
    if (gBounds.buffers[s] != 0 && addr - gBounds.buffers[s] < kScriptBufferBytes) return gBounds.lastSlot = s;
  }
  return -1;
}

struct Window {
  uint32_t lo = 0;
};
[[noreturn]] void FaultRead(uint32_t addr);
[[noreturn]] void FaultPointer(uint32_t addr);
inline Window CurrentWindow() { return {gBounds.windowLo}; }
inline void RestoreWindow(Window w) { gBounds.windowLo = w.lo; }
// Returns the window it replaces.
inline Window SetWindow(uint32_t addr) {
  Window old{gBounds.windowLo};
  if (old.lo != 0 && addr - old.lo < kScriptBufferBytes) return old;
  int s = SlotOf(addr);
  if (s < 0) FaultPointer(addr);
  gBounds.windowLo = gBounds.buffers[s];
  return old;
}

inline uint8_t ScriptByte(uint8_t* base, uint32_t addr) {
  uint32_t lo = gBounds.windowLo;
  if (lo == 0 || addr - lo >= kScriptBufferBytes) [[unlikely]] {
    FaultRead(addr);
  }
  return rex::GuestRead8(base, addr);
}
inline uint32_t ScriptLe16(uint8_t* base, uint32_t addr) {
  uint32_t lo = gBounds.windowLo;
  if (lo == 0 || addr - lo > kScriptBufferBytes - 2) [[unlikely]] {
    FaultRead(addr);
  }
  const uint8_t* p = rex::GuestHost(base, addr);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t ScriptLe32(uint8_t* base, uint32_t addr) {
  uint32_t lo = gBounds.windowLo;
  if (lo == 0 || addr - lo > kScriptBufferBytes - 4) [[unlikely]] {
    FaultRead(addr);
  }
  const uint8_t* p = rex::GuestHost(base, addr);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Header words: a file whose header fails gives the reason, else empty.
std::string CheckHeader(uint8_t* base, uint32_t file);
uint32_t LabelAddress(uint8_t* base, uint32_t slot, uint32_t label);
uint32_t TextAddress(uint8_t* base, uint32_t slot, uint32_t text);

inline ScriptThread& Thread(uint8_t* base, uint32_t addr) { return rex::GuestRef<ScriptThread>(base, addr); }
inline uint32_t OwnSlot(const ScriptThread& t) { return ScriptThreadSlot(t); }

int32_t EvalExpression(PPCContext& ctx, uint8_t* base, uint32_t thread, bool* ok);
uint32_t SkipExpression(uint8_t* base, uint32_t p);

// Threads. A record is live between its allocation and its free; its generation changes at both.
int ThreadIndex(uint32_t addr);  // -1 when not a pool record
bool ThreadLive(int index);
uint32_t ThreadGeneration(int index);
uint32_t AllocThread(uint8_t* base, uint32_t group);
bool FreeThread(uint8_t* base, uint32_t thread);
void Dispatch(PPCContext& ctx, uint8_t* base, uint32_t thread);

// Ends a thread as the end command does, with one log line naming the file and offset.
void EndForFault(uint8_t* base, uint32_t thread, uint32_t at, const char* what);

inline void SetYield(uint8_t* base, uint32_t v) { rex::GuestWrite32(base, gScriptYield, v); }

}  // namespace quarn::script
