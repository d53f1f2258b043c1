#pragma once
// The generated list of every guest function, ascending by guest address, ended by a zero pair.
#include <cstddef>
#include <cstdint>

#include "rex/core/function_table.h"

extern const PPCFuncMapping PPCFuncMappings[];
extern const size_t kPPCFuncCount;
// A hash of every name and address in the table; the title image built with it carries it.
extern const uint64_t kPPCFuncTableFingerprint;

namespace rex {
// Registers every generated pair into the in-guest table and seals it.
void RegisterGuestFunctions(FunctionTable& table);
}  // namespace rex
