#pragma once
// The platform functions the middleware calls, by their console names.
#include "rex/crt/crt.h"
#include "rex/kernel/kernel.h"

// The system library's file calls (the files family declares no header of them).
PPC_EXTERN_FUNC(GetFileSize);
PPC_EXTERN_FUNC(SetFilePointer);
PPC_EXTERN_FUNC(GetLastError);
