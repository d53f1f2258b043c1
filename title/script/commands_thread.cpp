// Thread-record and group commands.
#include <fmt/format.h>

#include "rex/core/call.h"
#include "title/script/commands.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"

using namespace quarn::script;

namespace {

// The store comes after both operands, so word 8 is a computed jump.
void SetThreadWord(uint8_t* base, Operands& o, uint32_t i, uint32_t value) {
  if (i >= kScriptThreadBytes / 4) Fault(fmt::format("thread word {}", int32_t(i)));
  if (i >= 1 && i <= 3) Fault(fmt::format("write to thread list link {}", i));
  rex::GuestWrite32(base, o.thread() + 4 * i, value);
}

}  // namespace

PPC_FUNC(ScriptCmdSetThreadWordExpr) {  // E index, E value
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t i = uint32_t(o.E());
  uint32_t value = uint32_t(o.E());
  SetThreadWord(base, o, i, value);
}

PPC_FUNC(ScriptCmdSetThreadWord) {  // u8 index, LE32 value
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t i = o.U8();
  uint32_t value = o.Le32();
  SetThreadWord(base, o, i, value);
}

PPC_FUNC(ScriptCmdGroupStateExpr) {  // E group, E operation
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t group = uint32_t(o.E());
  uint32_t op = uint32_t(o.E());
  rex::Call(ctx, base, ScriptSetGroupState, op, CheckGroup(group));
}

PPC_FUNC(ScriptCmdGroupState) {  // u8 group, u8 operation
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t group = o.U8();
  uint32_t op = o.U8();
  rex::Call(ctx, base, ScriptSetGroupState, op, CheckGroup(group));
}

PPC_FUNC(ScriptCmdGroupFlagsBackup) {  // u8 mode: non-zero saves the ten group flags, 0 restores them
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  rex::Call(ctx, base, o.U8() != 0 ? ScriptSaveGroupFlags : ScriptRestoreGroupFlags);
}
