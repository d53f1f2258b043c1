#include "rex/xapi/errors.h"

namespace rex::xapi {

namespace {
thread_local uint32_t t_last_error = 0;

struct StatusPair {
  uint32_t status, error;
};
constexpr StatusPair kStatusTable[] = {
    {status::kSuccess, err::kSuccess},           {status::kEndOfFile, err::kHandleEof},
    {status::kAccessDenied, err::kAccessDenied}, {status::kInvalidHandle, err::kInvalidHandle},
    {status::kDiskFull, err::kDiskFull},         {status::kAccessViolation, err::kNoAccess},
};
}  // namespace

uint32_t StatusFromError(uint32_t win32) {
  for (auto& p : kStatusTable)
    if (p.error == win32) return p.status;
  return status::kUnsuccessful;
}

uint32_t ErrorFromStatus(uint32_t st) {
  for (auto& p : kStatusTable)
    if (p.status == st) return p.error;
  return err::kGenFailure;
}

void SetLastError(uint32_t code) { t_last_error = code; }
uint32_t GetLastErrorValue() { return t_last_error; }

}  // namespace rex::xapi
