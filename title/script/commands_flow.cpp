// Thread and control-flow commands: threads and turns, jumps, calls, loops and script file loads.
#include <fmt/format.h>

#include <cstring>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "title/script/commands.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"

using namespace quarn::script;

namespace {

auto Log() { return rex::log::Get("script"); }

void Spawn(PPCContext& ctx, uint8_t* base, uint32_t parent, uint32_t group, uint32_t slot, uint32_t label) {
  ScriptThread& t = Thread(base, parent);
  CheckGroup(group);
  uint32_t address = LabelAddress(base, CheckSlot(slot), label);
  uint32_t child = AllocThread(base, group);
  if (child == 0) {
    Log()->warn("spawn into group {}: all 40 threads are in use; nothing started", group);
    t.result = 0;
    return;
  }
  ScriptThread& c = Thread(base, child);
  c.script_ptr = address;
  c.group_slot = group << 16 | slot;
  t.result = child;
  c.result = parent;
  Dispatch(ctx, base, child);
  SetYield(base, 0);
}

// c > 0 counts down, else it starts at n; the command waits while c is above 0.
void FrameWait(Operands& o, int32_t n) {
  int32_t c = o.t.wait_counter;
  c = c > 0 ? c - 1 : n;
  o.t.wait_counter = c;
  if (c > 0) o.Reexecute();
}

void SetSlot(ScriptThread& t, uint32_t slot) { t.group_slot = (t.group_slot & 0xFFFF0000u) | slot; }

// The call depth and return slots are thread words a script can write.
uint32_t CallDepth(const ScriptThread& t) {
  uint32_t depth = t.call_depth;
  if (depth > uint32_t(kScriptCallDepth)) Fault(fmt::format("call depth {}", int32_t(depth)));
  return depth;
}

void CallTo(ScriptThread& t, uint32_t target, uint32_t ret, int32_t newSlot) {
  uint32_t depth = CallDepth(t);
  t.script_ptr = ret;
  if (depth == uint32_t(kScriptCallDepth)) return;  // eight deep: the call is skipped
  t.return_addrs[depth] = ret;
  t.return_slots[depth] = OwnSlot(t);
  if (newSlot >= 0) SetSlot(t, uint32_t(newSlot));
  t.script_ptr = target;
  t.call_depth = depth + 1;
}

void CallSlot(uint8_t* base, Operands& o, uint32_t slot) {
  uint32_t target = LabelAddress(base, CheckSlot(slot), o.Le16());
  CallTo(o.t, target, o.t.script_ptr, int32_t(slot));
}

void Loop(Operands& o, uint32_t target, uint32_t count) {
  ScriptThread& t = o.t;
  if (t.loop_owner != o.at()) {
    t.loop_owner = o.at();
    t.loop_counter = count;
  }
  if (t.loop_counter != 0) t.loop_counter = t.loop_counter - 1;
  if (t.loop_counter != 0) {
    t.script_ptr = target;
  } else {
    t.loop_owner = 0;
  }
}

constexpr ScriptLoad kFileLoad = {4, 1222, gScriptFileLoadState, gScriptFileLoadRetries};
constexpr ScriptLoad kChainLoad = {3, 1222, gScriptChainLoadState, gScriptChainLoadRetries};
constexpr int32_t kLoadedFileVar = 2320;  // + slot: the file a load last completed into it
constexpr uint32_t kNoFile = 65535;       // background loads of this number or above do nothing

// Starts reading script file `file` into `buffer`, as the start-up names it.
void StartRead(PPCContext& ctx, uint8_t* base, uint32_t file, uint32_t buffer) {
  rex::GuestStackFrame frame(ctx, kScriptFileNameMax);
  ScriptFileName(base, file, frame.addr());
  rex::Call(ctx, base, LoaderCalls().start, frame.addr(), buffer);
}

// The length of script file `file` as the loader finds it, 0 when it cannot be opened.
uint32_t LengthOf(PPCContext& ctx, uint8_t* base, uint32_t file) {
  rex::GuestStackFrame frame(ctx, kScriptFileNameMax);
  if (!ScriptFileName(base, file, frame.addr())) return 0;
  return LoaderCalls().length(ctx, base, frame.addr());
}

bool HasName(PPCContext& ctx, uint8_t* base, uint32_t file) {
  rex::GuestStackFrame frame(ctx, kScriptFileNameMax);
  return ScriptFileName(base, file, frame.addr());
}

void SetVar(uint8_t* base, int32_t n, uint32_t v) { rex::GuestWrite32(base, VarAddr(base, n), v); }

}  // namespace

PPC_FUNC(ScriptCmdEndThread) {
  rex::Args a(ctx, base);
  Thread(base, a.u32(1)).flags = kScriptThreadEnded;
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdSpawnThreadExpr) {  // E group, E slot, LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t group = uint32_t(o.E()), slot = uint32_t(o.E()), label = o.Le16();
  Spawn(ctx, base, o.thread(), group, slot, label);
}

PPC_FUNC(ScriptCmdSpawnThread) {  // u8 group, u8 slot, LE16 label: the child runs its first turn now
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t group = o.U8(), slot = o.U8(), label = o.Le16();
  Spawn(ctx, base, o.thread(), group, slot, label);
}

PPC_FUNC(ScriptCmdFreeThread) {  // E thread address: freed at once
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t victim = uint32_t(o.E());
  if (ThreadIndex(victim) < 0) Fault(fmt::format("free of 0x{:08X}, no thread record", victim));
  FreeThread(base, victim);  // a free record is refused aloud; freeing itself ends the turn
}

PPC_FUNC(ScriptCmdSuspendSelf) {
  rex::Args a(ctx, base);
  ScriptThread& t = Thread(base, a.u32(1));
  t.flags = t.flags | kScriptThreadSuspended;
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdLoadSelf) {
  rex::Args a(ctx, base);
  ScriptThread& t = Thread(base, a.u32(1));
  t.result = a.u32(1);
  t.script_ptr = t.script_ptr + 2;
}

PPC_FUNC(ScriptCmdYield) {
  rex::Args a(ctx, base);
  ScriptThread& t = Thread(base, a.u32(1));
  t.script_ptr = t.script_ptr + 2;
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdYieldMark) {
  rex::Args a(ctx, base);
  ScriptThread& t = Thread(base, a.u32(1));
  t.script_ptr = t.script_ptr + 2;
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdWaitFramesExpr) {  // E frames, low 10 bits
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  FrameWait(o, o.E() & 0x3FF);
}

PPC_FUNC(ScriptCmdWaitFrames) {  // LE16 frames, all 16 bits
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  FrameWait(o, int32_t(o.Le16()));
}

PPC_FUNC(ScriptCmdGoto) {  // LE16 label of the own slot
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.t.script_ptr = o.Label(o.Le16());
}

PPC_FUNC(ScriptCmdGotoIndexed) {  // E index, LE16 label of a table of LE16 label numbers
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t i = o.E();
  uint32_t slot = OwnSlot(o.t), table = o.Label(o.Le16());
  uint64_t off = uint64_t(table - BufferBase(int(slot))) + 2 * int64_t(i);
  if (i < 0 || off + 2 > FileLength(int(slot))) {
    Fault(fmt::format("entry {} of a label table, past the end of the {}-byte file", i, FileLength(int(slot))));
  }
  const uint8_t* e = rex::GuestHost(base, BufferBase(int(slot)) + uint32_t(off));
  o.t.script_ptr = LabelAddress(base, slot, uint32_t(e[0]) | uint32_t(e[1]) << 8);
}

PPC_FUNC(ScriptCmdLoadLabelAddress) {  // LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.t.result = o.Label(o.Le16());
}

PPC_FUNC(ScriptCmdGotoIf) {  // u8 sense, E value, LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  bool sense = o.U8() != 0;
  bool value = o.E() != 0;
  uint32_t label = o.Le16();
  if (value == sense) o.t.script_ptr = o.Label(label);  // looked up only for the jump
}

PPC_FUNC(ScriptCmdGotoIfValue) {  // E value, LE16 label: jumps when the value is gScriptCompareWord
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t value = uint32_t(o.E());
  uint32_t label = o.Le16();
  if (value == rex::GuestRead32(base, gScriptCompareWord)) o.t.script_ptr = o.Label(label);
}

PPC_FUNC(ScriptCmdGotoSlotExpr) {  // E slot, LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t slot = CheckSlot(uint32_t(o.E()));
  uint32_t target = LabelAddress(base, slot, o.Le16());
  SetSlot(o.t, slot);
  o.t.script_ptr = target;
}

PPC_FUNC(ScriptCmdGotoSlot) {  // u8 slot, LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t slot = CheckSlot(o.U8());
  uint32_t target = LabelAddress(base, slot, o.Le16());
  SetSlot(o.t, slot);
  o.t.script_ptr = target;
}

PPC_FUNC(ScriptCmdCall) {  // LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t target = o.Label(o.Le16());
  CallTo(o.t, target, o.t.script_ptr, -1);
}

PPC_FUNC(ScriptCmdCallSlotExpr) {  // E slot, LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  CallSlot(base, o, uint32_t(o.E()));
}

PPC_FUNC(ScriptCmdCallSlot) {  // u8 slot, LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  CallSlot(base, o, o.U8());
}

PPC_FUNC(ScriptCmdReturn) {
  rex::Args a(ctx, base);
  ScriptThread& t = Thread(base, a.u32(1));
  uint32_t depth = CallDepth(t);
  // At depth 0 there is nothing to return to, and the turn would never end.
  if (depth == 0) Fault("return at call depth 0");
  uint32_t slot = t.return_slots[depth - 1];
  if (slot >= uint32_t(kScriptSlots)) Fault(fmt::format("return slot {}", int32_t(slot)));
  t.call_depth = depth - 1;
  t.script_ptr = t.return_addrs[depth - 1];
  SetSlot(t, slot);
}

PPC_FUNC(ScriptCmdLoopExpr) {  // LE16 label, E count
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t target = o.Label(o.Le16());
  uint32_t count = uint32_t(o.E());
  Loop(o, target, count);
}

PPC_FUNC(ScriptCmdLoop) {  // LE16 label, LE16 count
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t target = o.Label(o.Le16());
  uint32_t count = o.Le16();
  Loop(o, target, count);
}

PPC_FUNC(ScriptCmdLoadScriptAsync) {  // E slot, E file: read in the background, then go on
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  if (LoadHeldByOther(base, kFileLoad)) return o.Reexecute();
  uint32_t slot = uint32_t(o.E()), file = uint32_t(o.E());
  if (file >= kNoFile) return;  // unsigned: a negative number does nothing either
  CheckSlot(slot);
  if (!HasName(ctx, base, file)) Fault(fmt::format("script file {} has no name", file));
  bool done = RunLoad(ctx, base, o.thread(), kFileLoad, [&](bool first) {
    StartRead(ctx, base, file, BufferBase(int(slot)));
    if (first) rex::GuestWrite32(base, gScriptFileIds.addr + 4 * slot, file);
  });
  if (!done) return o.Reexecute();
  SetFileLength(int(slot), LengthOf(ctx, base, file));
  SetVar(base, kLoadedFileVar + int32_t(slot), file);
}

PPC_FUNC(ScriptCmdLoadScriptAsyncLabel) {  // E file, LE16 label: read into slot 8, copied over the own slot
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  if (LoadHeldByOther(base, kChainLoad)) return o.Reexecute();
  uint32_t file = uint32_t(o.E());
  const uint32_t slot = OwnSlot(o.t);
  CheckSlot(slot);
  if (!HasName(ctx, base, file)) Fault(fmt::format("script file {} has no name", file));
  const uint32_t staging = BufferBase(kScriptSlots - 1);
  bool done = RunLoad(ctx, base, o.thread(), kChainLoad, [&](bool first) {
    StartRead(ctx, base, file, staging);
    if (first) rex::GuestWrite32(base, gScriptFileIds.addr + 4 * slot, file);
  });
  if (!done) return o.Reexecute();
  uint32_t label = o.Le16();  // from the running file, before the copy
  SetFileLength(kScriptSlots - 1, LengthOf(ctx, base, file));
  std::string bad = CheckHeader(base, staging, FileLength(kScriptSlots - 1));
  if (!bad.empty()) Fault(fmt::format("chain load of script file {}: {}; the running file is kept", file, bad));
  SetVar(base, kLoadedFileVar + int32_t(slot), file);
  std::memmove(rex::GuestHost(base, BufferBase(int(slot))), rex::GuestHost(base, staging), kScriptBufferBytes);
  SetFileLength(int(slot), FileLength(kScriptSlots - 1));
  o.t.script_ptr = LabelAddress(base, slot, label);
}
