#pragma once
// The command handlers, each (thread) with the script pointer on its opcode byte.
#include "rex/core/ppc_context.h"
#include "title/script/opcodes.h"

#define QUARN_SCRIPT_DECLARE_HANDLER(op, idx, handler, name, operands) PPC_EXTERN_FUNC(handler);
QUARN_SCRIPT_OPCODES(QUARN_SCRIPT_DECLARE_HANDLER)
#undef QUARN_SCRIPT_DECLARE_HANDLER
