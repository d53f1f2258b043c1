#pragma once
// The generated list of every guest function, ascending by guest address, ended by a zero pair.
#include <cstddef>

#include "rex/core/function_table.h"

extern const PPCFuncMapping PPCFuncMappings[];
extern const size_t kPPCFuncCount;

namespace rex {
// Registers every generated pair into the in-guest table and seals it.
void RegisterGuestFunctions(FunctionTable& table);
}  // namespace rex
