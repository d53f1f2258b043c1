// Flag and input commands. A jump's label is looked up when the jump is taken. Senses compare exactly: a flag test
// gives 0 or 1 and an input test 0, 1 or the source itself, so a sense byte of 2 or more never matches either.
#include "rex/core/call.h"
#include "title/script/commands.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"

using namespace quarn::script;

namespace {

// The input test: whether the source's controller word has a bit of the mask; a source above 3
// (unsigned) is its own value, in both forms.
uint32_t InputTest(uint8_t* base, uint32_t mask, uint32_t source) {
  static constexpr rex::GuestGlobal kWords[4] = {gPadHeldAll, gPadPressedAll, gPadRepeatSteady, gPadRepeatAccel};
  if (source > 3) return source;
  return (rex::GuestRead32(base, kWords[source]) & mask) != 0;
}

void GotoIfFlag(PPCContext& ctx, uint8_t* base, Operands& o, uint32_t sense, int32_t flag) {
  uint32_t label = o.Le16();
  if (uint32_t(TestFlag(ctx, base, flag)) == sense) o.t.script_ptr = o.Label(label);
}

void WaitFlag(PPCContext& ctx, uint8_t* base, Operands& o, uint32_t sense, int32_t flag) {
  if (uint32_t(TestFlag(ctx, base, flag)) == sense) o.Reexecute();
}

void CopyFlag(PPCContext& ctx, uint8_t* base, int32_t source, int32_t target) {
  bool on = TestFlag(ctx, base, source);
  SetFlag(ctx, base, target, on);
}

void GotoIfInput(uint8_t* base, Operands& o, uint32_t sense, uint32_t mask, uint32_t source) {
  uint32_t label = o.Le16();
  if (InputTest(base, mask, source) == sense) o.t.script_ptr = o.Label(label);
}

void WaitInput(uint8_t* base, Operands& o, uint32_t mask, uint32_t source) {
  if (InputTest(base, mask, source) == 0) o.Reexecute();
}

// Ends with the button condition or after `frames` turns; the counter is 0 again either way.
void WaitInputTimeout(uint8_t* base, Operands& o, int32_t frames, uint32_t mask, uint32_t source) {
  int32_t c = o.t.wait_counter;
  c = c < 1 ? frames : c - 1;
  if (InputTest(base, mask, source) != 0) c = 0;
  o.t.wait_counter = c;
  if (c > 0) o.Reexecute();
}

}  // namespace

PPC_FUNC(ScriptCmdGotoIfFlagExpr) {  // u8 sense, E flag, LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t sense = o.U8();
  int32_t flag = o.E();
  GotoIfFlag(ctx, base, o, sense, flag);
}

PPC_FUNC(ScriptCmdGotoIfFlag) {  // u8 sense, LE16 flag, LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t sense = o.U8();
  int32_t flag = int32_t(o.Le16());
  GotoIfFlag(ctx, base, o, sense, flag);
}

PPC_FUNC(ScriptCmdWaitFlagExpr) {  // u8 sense, E flag: waits while the flag is the sense
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t sense = o.U8();
  WaitFlag(ctx, base, o, sense, o.E());
}

PPC_FUNC(ScriptCmdWaitFlag) {  // u8 sense, LE16 flag
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t sense = o.U8();
  WaitFlag(ctx, base, o, sense, int32_t(o.Le16()));
}

PPC_FUNC(ScriptCmdSetFlagExpr) {  // E flag
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  SetFlag(ctx, base, o.E(), true);
}

PPC_FUNC(ScriptCmdSetFlag) {  // LE16 flag
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  SetFlag(ctx, base, int32_t(o.Le16()), true);
}

PPC_FUNC(ScriptCmdClearFlagExpr) {  // E flag
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  SetFlag(ctx, base, o.E(), false);
}

PPC_FUNC(ScriptCmdClearFlag) {  // LE16 flag
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  SetFlag(ctx, base, int32_t(o.Le16()), false);
}

PPC_FUNC(ScriptCmdCopyFlagExpr) {  // E source flag, E target flag
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t source = o.E();
  int32_t target = o.E();
  CopyFlag(ctx, base, source, target);
}

PPC_FUNC(ScriptCmdCopyFlag) {  // LE16 source flag, LE16 target flag
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t source = int32_t(o.Le16());
  int32_t target = int32_t(o.Le16());
  CopyFlag(ctx, base, source, target);
}

PPC_FUNC(ScriptCmdGotoIfInputExpr) {  // u8 sense, E mask, E source, LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t sense = o.U8();
  uint32_t mask = uint32_t(o.E());
  uint32_t source = uint32_t(o.E());
  GotoIfInput(base, o, sense, mask, source);
}

PPC_FUNC(ScriptCmdGotoIfInput) {  // u8 sense, LE32 mask, u8 source, LE16 label
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t sense = o.U8();
  uint32_t mask = o.Le32();
  uint32_t source = o.U8();
  GotoIfInput(base, o, sense, mask, source);
}

PPC_FUNC(ScriptCmdWaitInputExpr) {  // E mask, E source: waits until the test holds
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t mask = uint32_t(o.E());
  uint32_t source = uint32_t(o.E());
  WaitInput(base, o, mask, source);
}

PPC_FUNC(ScriptCmdWaitInput) {  // LE32 mask, u8 source
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t mask = o.Le32();
  uint32_t source = o.U8();
  WaitInput(base, o, mask, source);
}

PPC_FUNC(ScriptCmdWaitInputTimeoutExpr) {  // E frames, E mask, E source
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t frames = o.E();
  uint32_t mask = uint32_t(o.E());
  uint32_t source = uint32_t(o.E());
  WaitInputTimeout(base, o, frames, mask, source);
}

PPC_FUNC(ScriptCmdWaitInputTimeout) {  // LE16 frames, LE32 mask, u8 source
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t frames = int32_t(o.Le16());
  uint32_t mask = o.Le32();
  uint32_t source = o.U8();
  WaitInputTimeout(base, o, frames, mask, source);
}
