#pragma once
// What the interpreter's files share. Script data is outside input: a bad value found while a
// thread runs throws ScriptFault, which the dispatch loop turns into the end of that thread
// and one log line.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "rex/core/callees.h"
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"
#include "title/script/globals.h"
#include "title/script/opcodes.h"
#include "title/script/thread.h"

namespace quarn::script {

constexpr int kScriptSlots = 9;
constexpr int kScriptVarCount = 3200;
constexpr uint32_t kScriptTurnBudget = 100000;  // commands in one turn
// Commands in one frame across all threads: once a frame's turns pass it, the threads not yet
// run go on next frame where they stand. The default is the turn budget; the fuzzer lowers it.
constexpr uint32_t kScriptFrameBudget = 100000;
void SetFrameBudget(uint32_t commands);
// Likewise the turn budget (the fuzzer's turns end sooner).
void SetTurnBudget(uint32_t commands);
// Commands run since the frame began (every dispatch counts, nested spawn turns too).
extern uint64_t gFrameCommands;

struct ScriptFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Fault(const std::string& what);

// The nine buffers as they were at the threads' initialisation; script addresses are checked
// against these, whatever gScriptFiles holds later. Each slot also keeps the length of the file
// last read into it (the whole buffer until a file is read), host-side, so labels, texts and
// reads end at the file's end. Script reads stay in the file of the command being run (its
// window), or fault.
struct ScriptBounds {
  uint32_t buffers[kScriptSlots];
  uint32_t lengths[kScriptSlots];
  int last_slot;
  uint32_t window_lo;   // 0: no window
  uint32_t window_len;  // the window's file length
  uint32_t vars;        // gScriptVars' block, 0 when it was not usable
  uint32_t flags;       // gGameFlags' bitmap, likewise
};
extern ScriptBounds gBounds;

void CaptureBuffers(uint8_t* base);
inline uint32_t BufferBase(int slot) { return slot >= 0 && slot < kScriptSlots ? gBounds.buffers[slot] : 0; }
inline uint32_t FileLength(int slot) { return slot >= 0 && slot < kScriptSlots ? gBounds.lengths[slot] : 0; }
// The length of the file now in `slot`'s buffer: set by each load, copied by the chain load.
void SetFileLength(int slot, uint32_t length);
// -1 outside the nine buffers.
inline int SlotOf(uint32_t addr) {
  uint32_t b = gBounds.buffers[gBounds.last_slot];
  if (b != 0 && addr - b < kScriptBufferBytes) return gBounds.last_slot;
  for (int s = 0; s < kScriptSlots; ++s) {
    if (gBounds.buffers[s] != 0 && addr - gBounds.buffers[s] < kScriptBufferBytes) return gBounds.last_slot = s;
  }
  return -1;
}

struct Window {
  uint32_t lo = 0;
  uint32_t len = 0;
};
[[noreturn]] void FaultRead(uint32_t addr);
[[noreturn]] void FaultPointer(uint32_t addr);
inline Window CurrentWindow() { return {gBounds.window_lo, gBounds.window_len}; }
inline void RestoreWindow(Window w) {
  gBounds.window_lo = w.lo;
  gBounds.window_len = w.len;
}
// Returns the window it replaces.
inline Window SetWindow(uint32_t addr) {
  Window old = CurrentWindow();
  if (old.lo != 0 && addr - old.lo < old.len) return old;
  int s = SlotOf(addr);
  if (s < 0) FaultPointer(addr);
  gBounds.window_lo = gBounds.buffers[s];
  gBounds.window_len = gBounds.lengths[s];
  if (addr - gBounds.window_lo >= gBounds.window_len) FaultRead(addr);
  return old;
}

inline uint8_t ScriptByte(uint8_t* base, uint32_t addr) {
  uint32_t lo = gBounds.window_lo;
  if (lo == 0 || addr - lo >= gBounds.window_len) [[unlikely]] {
    FaultRead(addr);
  }
  return rex::GuestRead8(base, addr);
}
inline uint32_t ScriptLe16(uint8_t* base, uint32_t addr) {
  uint32_t lo = gBounds.window_lo;
  if (lo == 0 || gBounds.window_len < 2 || addr - lo > gBounds.window_len - 2) [[unlikely]] {
    FaultRead(addr);
  }
  const uint8_t* p = rex::GuestHost(base, addr);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t ScriptLe32(uint8_t* base, uint32_t addr) {
  uint32_t lo = gBounds.window_lo;
  if (lo == 0 || gBounds.window_len < 4 || addr - lo > gBounds.window_len - 4) [[unlikely]] {
    FaultRead(addr);
  }
  const uint8_t* p = rex::GuestHost(base, addr);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Header words of the file of `length` bytes in buffer `file`: the reason it is refused, else
// empty.
std::string CheckHeader(uint8_t* base, uint32_t file, uint32_t length);
uint32_t LabelAddress(uint8_t* base, uint32_t slot, uint32_t label);
uint32_t TextAddress(uint8_t* base, uint32_t slot, uint32_t text);

inline ScriptThread& Thread(uint8_t* base, uint32_t addr) { return rex::GuestRef<ScriptThread>(base, addr); }
inline uint32_t OwnSlot(const ScriptThread& t) { return ScriptThreadSlot(t); }

int32_t EvalExpression(PPCContext& ctx, uint8_t* base, uint32_t thread, bool* ok);
uint32_t SkipExpression(uint8_t* base, uint32_t p);

// Variables and flags through the checked accessors: a number of 3,200 or more faults before
// the shell is called.
uint32_t VarAddr(uint8_t* base, int32_t n);
bool TestFlag(PPCContext& ctx, uint8_t* base, int32_t n);
void SetFlag(PPCContext& ctx, uint8_t* base, int32_t n, bool on);

inline uint32_t CheckSlot(uint32_t slot) {
  if (slot >= uint32_t(kScriptSlots)) Fault("slot " + std::to_string(int32_t(slot)));
  return slot;
}
inline uint32_t CheckGroup(uint32_t group) {
  if (group >= kScriptGroupCount) Fault("group " + std::to_string(int32_t(group)));
  return group;
}

// Threads. A record is live between its allocation and its free; its generation changes at both.
int ThreadIndex(uint32_t addr);  // -1 when not a pool record
bool ThreadLive(int index);
uint32_t ThreadGeneration(int index);
// The host word of the record's generation, for a loop that watches it.
const uint32_t& ThreadGenerationWord(int index);
uint32_t AllocThread(uint8_t* base, uint32_t group);
bool FreeThread(uint8_t* base, uint32_t thread);
void Dispatch(PPCContext& ctx, uint8_t* base, uint32_t thread);

// Ends a thread as the end command does, with one log line naming the file and offset.
void EndForFault(uint8_t* base, uint32_t thread, uint32_t at, const char* what);

inline void SetYield(uint8_t* base, uint32_t v) { rex::GuestWrite32(base, gScriptYield, v); }

// A command's operands, read in order from behind its opcode and index bytes; the script
// pointer moves past each. An expression that fails to evaluate gives 0.
class Operands {
 public:
  Operands(PPCContext& ctx, uint8_t* base, uint32_t thread)
      : t(Thread(base, thread)), ctx_(ctx), base_(base), thread_(thread), p_(t.script_ptr) {
    t.script_ptr = p_ + 2;
  }
  uint32_t U8() {
    uint32_t at = t.script_ptr;
    t.script_ptr = at + 1;
    return ScriptByte(base_, at);
  }
  uint32_t Le16() {
    uint32_t at = t.script_ptr;
    t.script_ptr = at + 2;
    return ScriptLe16(base_, at);
  }
  uint32_t Le32() {
    uint32_t at = t.script_ptr;
    t.script_ptr = at + 4;
    return ScriptLe32(base_, at);
  }
  int32_t E() {
    bool ok;
    int32_t v = EvalExpression(ctx_, base_, thread_, &ok);
    return ok ? v : 0;
  }
  // The command's opcode byte.
  uint32_t at() const { return p_; }
  uint32_t thread() const { return thread_; }
  // The pointer back on the opcode byte and the turn over: the command runs again next frame.
  void Reexecute() {
    t.script_ptr = p_;
    SetYield(base_, 1);
  }
  // Address of a label of the own slot.
  uint32_t Label(uint32_t label) { return LabelAddress(base_, OwnSlot(t), label); }

  ScriptThread& t;

 private:
  PPCContext& ctx_;
  uint8_t* base_;
  uint32_t thread_;
  uint32_t p_;
};

// The load protocol of the script's loading commands. Variable 1701 names the command that owns
// the file loader's one slot (0 none); a command goes ahead only while it is 0 or its own value.
// The state and retry words are shared by every thread that runs such a command: the thread that
// started the read owns it, another one waits while the owner lives and, once it is gone, waits
// out the orphaned read before it starts its own.
struct ScriptLoad {
  uint32_t owner;            // variable 1701's value while this load runs
  uint32_t busy_flag;        // game flag set while the load is started or awaited
  rex::GuestGlobal state;    // 0 idle, 1 loading, 255 failed, 256 failure reported
  rex::GuestGlobal retries;  // restarts of a failed read, 0 to 4
};
// The file loader's calls the interpreter makes, a table of callees in the service registry; a
// test installs one with fakes in it.
struct ScriptLoaderCalls {
  ScriptLoaderCalls();  // the real loader's calls
  PPCFunc* load;        // (name, buffer): reads the whole file, returning when it is in
  PPCFunc* start;       // (name, buffer): starts reading the whole file
  PPCFunc* poll;        // () -> 1 busy, 0 finished, 2 failed
  PPCFunc* disc_error;  // (user): the system's disc-read error, shown once
  // The length in bytes of the file of that name (a guest string), 0 when it cannot be opened.
  uint32_t (*length)(PPCContext& ctx, uint8_t* base, uint32_t name);
};
inline const ScriptLoaderCalls& LoaderCalls() { return rex::Callees<ScriptLoaderCalls>(); }
// The middleware's answer: the byte size of the file's stream.
uint32_t LoaderFileLength(PPCContext& ctx, uint8_t* base, uint32_t name);

constexpr int32_t kScriptLoadOwnerVar = 1701;
// True while another loading command holds variable 1701.
bool LoadHeldByOther(uint8_t* base, const ScriptLoad& load);
// One execution of the load after the command has read its operands. `start(first)` starts the
// read (first: a new load, not a restart of a failed read). True once the file is in: the
// interlock and the busy flag are released; false while the command must wait.
// `poll` answers as the loader's poll does (1 busy, 0 in, 2 failed); the loader's own by default.
bool RunLoad(PPCContext& ctx, uint8_t* base, uint32_t thread, const ScriptLoad& load,
             const std::function<void(bool first)>& start, const std::function<uint32_t()>& poll = {});

// The name of script file `file` (prefix and table entry) into the kScriptFileNameMax bytes at
// `out`; false when the file number has no name.
constexpr uint32_t kScriptFileNameMax = 64;
bool ScriptFileName(uint8_t* base, uint32_t file, uint32_t out);

}  // namespace quarn::script
