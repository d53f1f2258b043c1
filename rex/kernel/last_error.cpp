/*
 * Keeps one error code per host thread, 0 until that thread sets it.
 */
#include "rex/kernel/last_error.h"

namespace rex::kernel {

namespace {
thread_local uint32_t t_last_error = 0;
}  // namespace

void SetLastError(uint32_t code) { t_last_error = code; }
uint32_t GetLastErrorValue() { return t_last_error; }

}  // namespace rex::kernel
