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
// against these, whatever gScriptFiles holds later.
void CaptureBuffers(uint8_t* base);
uint32_t BufferBase(int slot);  // 0 when the slot has no buffer
int SlotOf(uint32_t addr);      // -1 outside the nine buffers

// Script reads stay in the buffer of the command being run (its window), or fault.
struct Window {
  uint32_t lo = 0;
};
Window SetWindow(uint32_t addr);  // returns the one it replaces
Window CurrentWindow();
void RestoreWindow(Window w);
uint8_t ScriptByte(uint8_t* base, uint32_t addr);
uint32_t ScriptLe16(uint8_t* base, uint32_t addr);
uint32_t ScriptLe32(uint8_t* base, uint32_t addr);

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
