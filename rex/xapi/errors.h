#pragma once
// The console's error codes as the title sees them, and the calling thread's last error.
#include <cstdint>

#include "rex/kernel/last_error.h"

namespace rex::xapi {

namespace err {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kTooManyOpenFiles = 4;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kNoMoreFiles = 18;
constexpr uint32_t kCrc = 23;  // a data error: the sectors cannot be read
constexpr uint32_t kGenFailure = 31;
constexpr uint32_t kHandleEof = 38;
constexpr uint32_t kAlreadyAssigned = 85;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kDiskFull = 112;
constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kNegativeSeek = 131;
constexpr uint32_t kBadArguments = 160;
constexpr uint32_t kAlreadyExists = 183;
constexpr uint32_t kFilenameTooLong = 206;
constexpr uint32_t kIoIncomplete = 996;
constexpr uint32_t kIoPending = 997;
constexpr uint32_t kNoAccess = 998;
constexpr uint32_t kDeviceNotConnected = 1167;
constexpr uint32_t kNotFound = 1168;
constexpr uint32_t kNoSuchUser = 1317;
constexpr uint32_t kFileCorrupt = 1392;
constexpr uint32_t kFunctionFailed = 1627;
}  // namespace err

// HRESULTs of the XMem and content calls.
constexpr uint32_t kS_OK = 0;
constexpr uint32_t kE_FAIL = 0x80004005;
constexpr uint32_t kE_INVALIDARG = 0x80070057;

// Status words kept in an OVERLAPPED record's Internal field.
namespace status {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kPending = 0x00000103;
constexpr uint32_t kUnsuccessful = 0xC0000001;
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kInvalidHandle = 0xC0000008;
constexpr uint32_t kEndOfFile = 0xC0000011;
constexpr uint32_t kAccessDenied = 0xC0000022;
constexpr uint32_t kCrcError = 0xC000003F;
constexpr uint32_t kDiskFull = 0xC000007F;
}  // namespace status
uint32_t StatusFromError(uint32_t win32);
uint32_t ErrorFromStatus(uint32_t status);

constexpr uint32_t kInvalidHandleValue = 0xFFFFFFFF;

// The kernel keeps it: its own calls set it too.
using rex::kernel::GetLastErrorValue;
using rex::kernel::SetLastError;

}  // namespace rex::xapi
