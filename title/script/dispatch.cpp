// The dispatch loop: one turn of one thread, command by command, through a host-side copy of
// the command tables made at start-up (guest writes to gScriptCommandTables cannot steer it).
#include <fmt/format.h>
#include <array>
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/function_table.h"
#include "rex/core/log.h"
#include "title/script/commands.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"

namespace quarn::script {
namespace {

struct HandlerTables {
  std::array<int8_t, 256> table_of{};
  std::array<std::array<PPCFunc*, 256>, 6> entries{};
};

HandlerTables BuildHandlers() {
  HandlerTables h;
  for (int b = 0; b < 256; ++b) h.table_of[b] = int8_t(ScriptOpcodeTableOf(uint8_t(b)));
#define QUARN_SCRIPT_HANDLER(op, idx, handler, name, operands) h.entries[ScriptOpcodeTableOf(op)][idx] = handler;
  QUARN_SCRIPT_OPCODES(QUARN_SCRIPT_HANDLER)
#undef QUARN_SCRIPT_HANDLER
  return h;
}

const HandlerTables kHandlers = BuildHandlers();

// A spawned thread's first turn runs inside the spawn; a chain of spawns inside spawns (each
// child freeing its parent for the next) is cut here rather than on the host stack.
constexpr int kMaxNestedTurns = 40;
int gNestedTurns = 0;

}  // namespace

uint64_t gFrameCommands = 0;
namespace {
uint32_t gTurnBudget = kScriptTurnBudget;
}  // namespace
void SetTurnBudget(uint32_t commands) { gTurnBudget = commands; }

void EndForFault(uint8_t* base, uint32_t thread, uint32_t at, const char* what) {
  int slot = SlotOf(at);
  uint32_t fileId = slot >= 0 ? rex::GuestRead32(base, gScriptFileIds.addr + 4 * slot) : 0;
  if (slot >= 0) {
    rex::log::Get("script")->warn("script file {} offset 0x{:X}: {}; thread ended", fileId, at - BufferBase(slot),
                                  what);
  } else {
    rex::log::Get("script")->warn("script pointer 0x{:08X}: {}; thread ended", at, what);
  }
  int index = ThreadIndex(thread);
  if (index >= 0 && ThreadLive(index)) Thread(base, thread).flags = kScriptThreadEnded;
  SetYield(base, 1);
}

void Dispatch(PPCContext& ctx, uint8_t* base, uint32_t thread) {
  int index = ThreadIndex(thread);
  if (index < 0 || !ThreadLive(index)) {
    rex::log::Get("script")->warn("dispatch of 0x{:08X}, not a live thread, refused", thread);
    return;
  }
  const uint32_t generation = ThreadGeneration(index);
  const uint32_t& current = ThreadGenerationWord(index);
  ScriptThread& t = Thread(base, thread);
  if (gNestedTurns == kMaxNestedTurns) {
    EndForFault(base, thread, t.script_ptr, "turns nested in spawns over 40 deep");
    return;
  }
  struct Nest {
    Nest() { ++gNestedTurns; }
    ~Nest() { --gNestedTurns; }
  } nest;
  SetYield(base, 0);
  uint32_t p = t.script_ptr;
  const Window outer = CurrentWindow();  // a spawn runs its child inside a command
  try {
    for (uint32_t n = 0;; ++n) {
      p = t.script_ptr;
      SetWindow(p);
      if (n == gTurnBudget) Fault(fmt::format("a turn past {} commands", gTurnBudget));
      ++gFrameCommands;
      uint8_t op = ScriptByte(base, p);
      if (op == kScriptExprStatement) {
        t.script_ptr = p + 1;
        bool ok;
        EvalExpression(ctx, base, thread, &ok);
      } else {
        int table = kHandlers.table_of[op];
        if (table < 0) Fault(fmt::format("opcode 0x{:02X}", op));
        uint8_t idx = ScriptByte(base, p + 1);
        PPCFunc* h = kHandlers.entries[table][idx];
        if (h == nullptr) Fault(fmt::format("command 0x{:02X} {}", op, idx));
        rex::Call(ctx, base, h, thread);
      }
      // A command may free its own thread; the record may even be handed out again.
      if (current != generation || rex::GuestRead32(base, gScriptYield) != 0) break;
    }
  } catch (const ScriptFault& f) {
    if (ThreadGeneration(index) == generation) {
      EndForFault(base, thread, p, f.what());
    } else {
      SetYield(base, 1);
    }
  }
  RestoreWindow(outer);
}

void LayCommandTables(uint8_t* base) {
  std::memset(rex::GuestHost(base, gScriptCommandTables), 0, gScriptCommandTables.size);
#define QUARN_SCRIPT_ENTRY(op, idx, handler, name, operands) \
  rex::GuestWrite32(base, \
                    gScriptCommandTables.addr + 4 * uint32_t(ScriptOpcodeTableStart(ScriptOpcodeTableOf(op)) + idx), \
                    rex::GuestAddressOf(base, handler));
  QUARN_SCRIPT_OPCODES(QUARN_SCRIPT_ENTRY)
#undef QUARN_SCRIPT_ENTRY
}

}  // namespace quarn::script

PPC_FUNC(ScriptDispatch) {  // (thread): one turn
  rex::Args a(ctx, base);
  quarn::script::Dispatch(ctx, base, a.u32(1));
}
