/*
 * Translates between the error codes that calls report and the status words kept in overlapped
 * records, by searching one table in either direction.
 */
#include "rex/xapi/errors.h"

namespace rex::xapi {

namespace {
struct StatusPair {
  uint32_t status, error;
};
constexpr StatusPair kStatusTable[] = {
    {status::kSuccess, err::kSuccess},
    {status::kEndOfFile, err::kHandleEof},
    {status::kAccessDenied, err::kAccessDenied},
    {status::kInvalidHandle, err::kInvalidHandle},
    {status::kDiskFull, err::kDiskFull},
    {status::kAccessViolation, err::kNoAccess},
    {status::kCrcError, err::kCrc},
};
}  // namespace

uint32_t StatusFromError(uint32_t win32) {
  for (auto& p : kStatusTable)
    if (p.error == win32) return p.status;
  // A code outside the table loses its identity: kNegativeSeek becomes kUnsuccessful, which
  // ErrorFromStatus turns into kGenFailure.
  return status::kUnsuccessful;
}

uint32_t ErrorFromStatus(uint32_t st) {
  for (auto& p : kStatusTable)
    if (p.status == st) return p.error;
  return err::kGenFailure;
}

}  // namespace rex::xapi
