#pragma once
// The calling thread's last error, as the system calls set it and GetLastError reads it.
#include <cstdint>

namespace rex::kernel {

// Per guest thread (each guest thread is one host thread).
void SetLastError(uint32_t code);
uint32_t GetLastErrorValue();

}  // namespace rex::kernel
