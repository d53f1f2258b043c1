// File-system initialisation: the device registry with its two drivers, the memory device and
// the file device (current, so paths without a device part go to it), and the root path.
#include "title/pmw/files/stream_internal.h"

using namespace quarn::pmw;

PPC_FUNC(PmwInitFileSystem) {
  rex::Args a(ctx, base);
  uint32_t record = a.u32(1);
  uint32_t flag = gPmwFileModule.addr + offsetof(PmwFileModule, fs_init_flag);
  if (AtomicWord(base, flag).exchange(1) != 0) {
    LogText(ctx, base, kTxtFsInitRepeated);
    return;
  }
  rex::Call(ctx, base, PmwDeviceRegistryClear);
  rex::Call(ctx, base, PmwDeviceSetErrorCallback, FuncAddr(base, PmwDeviceLogError), 0u);
  rex::Call(ctx, base, PmwDeviceAdd, Text(kTxtMemDeviceName), FuncAddr(base, PmwMemDevDescriptor));
  rex::Call(ctx, base, PmwFsInit);
  rex::Call(ctx, base, PmwDeviceAdd, Text(kTxtFileDeviceName), FuncAddr(base, PmwFsDescriptor));
  rex::Call(ctx, base, PmwDeviceSetCurrent, Text(kTxtFileDeviceName));
  rex::Call(ctx, base, PmwInitLock);
  rex::Call(ctx, base, PmwDeviceRegistryInitPathRules);
  rex::Call(ctx, base, PmwDeviceRegistryInit);
  rex::Call(ctx, base, PmwFsSetRootPath, record ? rex::GuestRead32(base, record) : 0u);
}
