// Evaluation and small commands: expressions run for their assignments, skipped bytes, the
// skippable wait, the vibration pair and the copy of display words between threads.
#include <fmt/format.h>

#include "rex/core/call.h"
#include "title/script/commands.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"

using namespace quarn::script;

namespace {

constexpr int32_t kVibrationLeftVar = 2301, kVibrationRightVar = 2302;
constexpr int64_t kCopyFirstWord = 47;  // display data word 13
constexpr int64_t kThreadWords = kScriptThreadBytes / 4;

void SetVar(uint8_t* base, int32_t n, uint32_t v) { rex::GuestWrite32(base, VarAddr(base, n), v); }

// 0 is the running thread; anything else must be a live thread.
uint32_t CopyRecord(uint32_t running, uint32_t addr) {
  if (addr == 0) return running;
  int i = ThreadIndex(addr);
  if (i < 0 || !ThreadLive(i)) Fault(fmt::format("word copy with 0x{:08X}, no live thread", addr));
  return addr;
}

}  // namespace

PPC_FUNC(ScriptCmdEval2) {  // E, E
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.E();
  o.E();
}

PPC_FUNC(ScriptCmdEval3) {  // E, E, E
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.E();
  o.E();
  o.E();
}

PPC_FUNC(ScriptCmdEvalSkipByte) {  // u8 (ignored), E
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.U8();
  o.E();
}

PPC_FUNC(ScriptCmdEvalYield) {  // u8 (ignored), E, then the turn ends
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.U8();
  o.E();
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdEvalOptional) {  // u8 n, and an E only when n is 2 or more
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  if (o.U8() >= 2) o.E();
}

PPC_FUNC(ScriptCmdSkipByte) {  // u8 (ignored)
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.U8();
}

PPC_FUNC(ScriptCmdSkipByteB) {  // u8 (ignored)
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.U8();
}

PPC_FUNC(ScriptCmdNop) {
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
}

PPC_FUNC(ScriptCmdNoEffect) {
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
}

PPC_FUNC(ScriptCmdSetVarPairExpr) {  // E (value unused), E left, E right: the motor speeds
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.E();
  uint32_t left = uint32_t(o.E());
  uint32_t right = uint32_t(o.E());
  SetVar(base, kVibrationLeftVar, left);
  SetVar(base, kVibrationRightVar, right);
}

PPC_FUNC(ScriptCmdSetVarPair) {  // u8 (ignored), u8 left, u8 right
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  o.U8();
  uint32_t left = o.U8();
  uint32_t right = o.U8();
  SetVar(base, kVibrationLeftVar, left);
  SetVar(base, kVibrationRightVar, right);
}

PPC_FUNC(ScriptCmdWaitFramesSkippable) {  // E frames (low 10 bits), E (value unused)
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t frames = o.E() & 0x3FF;
  o.E();
  int32_t c = o.t.wait_counter;
  c = c > 0 ? c - 1 : frames;
  if (rex::GuestRead32(base, gSkipActive) != 0) c = 0;
  o.t.wait_counter = c;
  if (c > 0) o.Reexecute();
}

PPC_FUNC(ScriptCmdCopyThreadWords) {  // E source, E target, E first, E count: display words from 47 on
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t source = uint32_t(o.E());
  uint32_t target = uint32_t(o.E());
  int32_t first = o.E();
  int32_t count = o.E();
  source = CopyRecord(o.thread(), source);
  target = CopyRecord(o.thread(), target);
  if (count <= 0) return;
  if (first < 0 || kCopyFirstWord + first + count > kThreadWords) {
    Fault(fmt::format("copy of {} thread words from word {}", count, kCopyFirstWord + first));
  }
  for (int32_t i = 0; i < count; ++i) {
    uint32_t off = 4 * uint32_t(kCopyFirstWord + first + i);
    rex::GuestWrite32(base, target + off, rex::GuestRead32(base, source + off));
  }
}
