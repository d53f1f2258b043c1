// Thread and control-flow commands.
#include "rex/core/call.h"
#include "rex/core/log.h"
#include "title/script/commands.h"
#include "title/script/script_internal.h"

using namespace quarn::script;

PPC_FUNC(ScriptCmdEndThread) {
  rex::Args a(ctx, base);
  Thread(base, a.u32(1)).flags = kScriptThreadEnded;
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdYield) {
  rex::Args a(ctx, base);
  ScriptThread& t = Thread(base, a.u32(1));
  t.scriptPtr = t.scriptPtr + 2;
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdWaitFrames) {  // LE16 frames, all 16 bits
  rex::Args a(ctx, base);
  ScriptThread& t = Thread(base, a.u32(1));
  uint32_t p = t.scriptPtr;
  int32_t n = int32_t(ScriptLe16(base, p + 2));
  int32_t c = t.waitCounter;
  c = c > 0 ? c - 1 : n;
  t.waitCounter = c;
  if (c > 0) {
    SetYield(base, 1);  // the pointer stays on the command
  } else {
    t.scriptPtr = p + 4;
  }
}

PPC_FUNC(ScriptCmdGoto) {  // LE16 label of the own slot
  rex::Args a(ctx, base);
  ScriptThread& t = Thread(base, a.u32(1));
  t.scriptPtr = LabelAddress(base, OwnSlot(t), ScriptLe16(base, t.scriptPtr + 2));
}

PPC_FUNC(ScriptCmdSpawnThread) {  // u8 group, u8 slot, LE16 label: the child runs its first turn now
  rex::Args a(ctx, base);
  uint32_t parent = a.u32(1);
  ScriptThread& t = Thread(base, parent);
  uint32_t p = t.scriptPtr;
  uint32_t group = ScriptByte(base, p + 2), slot = ScriptByte(base, p + 3);
  uint32_t address = LabelAddress(base, slot, ScriptLe16(base, p + 4));
  t.scriptPtr = p + 6;
  uint32_t child = AllocThread(base, group);
  if (child == 0) {
    rex::log::Get("script")->warn("spawn into group {}: no thread; the spawn is left undone", group);
    return;
  }
  ScriptThread& c = Thread(base, child);
  c.scriptPtr = address;
  c.groupSlot = group << 16 | slot;
  t.result = child;
  c.result = parent;
  Dispatch(ctx, base, child);
  SetYield(base, 0);
}

PPC_FUNC(ScriptCmdFreeThread) {  // E thread address: freed at once
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1);
  Thread(base, thread).scriptPtr = Thread(base, thread).scriptPtr + 2;
  bool ok;
  int32_t value = EvalExpression(ctx, base, thread, &ok);
  FreeThread(base, ok ? uint32_t(value) : 0);
}
