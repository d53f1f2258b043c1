/*
 * Hands the zero-ended list to the table, then seals it.
 */
#include "generated/default/function_table.h"

namespace rex {
void RegisterGuestFunctions(FunctionTable& table) {
  table.RegisterAll(PPCFuncMappings);
  table.Seal();
}
}  // namespace rex
