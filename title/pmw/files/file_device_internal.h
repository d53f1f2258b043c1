#pragma once
// Helpers shared by the file device's sources.
#include "title/pmw/internal.h"

namespace quarn::pmw::fs {

inline PmwFsDevice& Device(uint8_t* base) { return rex::GuestRef<PmwFsDevice>(base, gPmwFsDevice); }
inline PmwFsRequest& Request(uint8_t* base, uint32_t record) { return rex::GuestRef<PmwFsRequest>(base, record); }
inline uint32_t RequestAddr(uint32_t i) {
  return gPmwFsDevice.addr + uint32_t(offsetof(PmwFsDevice, requests)) + i * uint32_t(sizeof(PmwFsRequest));
}
inline uint32_t FieldAddr(uint32_t record, size_t offset) { return record + uint32_t(offset); }
inline uint32_t MessageAddr() { return gPmwFsDevice.addr + uint32_t(offsetof(PmwFsDevice, message)); }

// The abort flag of a record's transfer job: the device sets it while the job reads it.
inline AtomicWord AbortFlag(uint8_t* base, uint32_t record) {
  return {base, record + uint32_t(offsetof(PmwFsRequest, transfer_job) + offsetof(PmwFsTransferJob, abort))};
}

// Holds the device lock; enter and leave failures are logged and the work goes on. The result
// in r3 survives the leave.
class DeviceLock {
 public:
  DeviceLock(PPCContext& ctx, uint8_t* base) : ctx_(ctx), base_(base) {
    if (int32_t(rex::Call(ctx, base, PmwCsEnter, uint32_t(Device(base).lock))) < 0) LogText(ctx, base, kTxtFsLockEnter);
  }
  ~DeviceLock() {
    uint64_t result = ctx_.r3.u64;
    if (int32_t(rex::Call(ctx_, base_, PmwCsLeave, uint32_t(Device(base_).lock))) < 0) {
      LogText(ctx_, base_, kTxtFsLockLeave);
    }
    ctx_.r3.u64 = result;
  }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  PPCContext& ctx_;
  uint8_t* base_;
};

// Formats a failure (error code and path, and a second path for a delete) into the device's
// message buffer and logs it.
inline void LogFailure(PPCContext& ctx, uint8_t* base, TextId format, uint32_t code, uint32_t path,
                       uint32_t second = 0) {
  rex::Call(ctx, base, PmwFormat, MessageAddr(), kPmwFsMessageSize, Text(format), code, path, second);
  rex::Call(ctx, base, PmwLog, MessageAddr());
}

}  // namespace quarn::pmw::fs
