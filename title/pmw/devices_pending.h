/*
 * Declares the device layer's entry points through PPC_EXTERN_FUNC and gives none of them a body,
 * so stream code can call them by name or hand them to rex::Call while their definitions live
 * elsewhere; the header itself holds no state and sets no order of calls.
 */
#pragma once
// Device layer functions called by the streams, until the device layer lands.
#include "rex/core/ppc_context.h"

PPC_EXTERN_FUNC(PmwNullHook);
PPC_EXTERN_FUNC(PmwRingCopy);
PPC_EXTERN_FUNC(PmwDevOpenByName);
PPC_EXTERN_FUNC(PmwDevSizeByName);
PPC_EXTERN_FUNC(PmwDevClose);
PPC_EXTERN_FUNC(PmwDevSeek);
PPC_EXTERN_FUNC(PmwDevTell);
PPC_EXTERN_FUNC(PmwDevRead);
PPC_EXTERN_FUNC(PmwDevStatus);
PPC_EXTERN_FUNC(PmwDevIsReady);
PPC_EXTERN_FUNC(PmwDevCanRetry);
PPC_EXTERN_FUNC(PmwDevStop);
PPC_EXTERN_FUNC(PmwDevGetSize);
PPC_EXTERN_FUNC(PmwDevServeAll);
PPC_EXTERN_FUNC(PmwDevPollAll);
PPC_EXTERN_FUNC(PmwDeviceServeFiles);
PPC_EXTERN_FUNC(PmwDeviceRegistryClear);
PPC_EXTERN_FUNC(PmwDeviceSetErrorCallback);
PPC_EXTERN_FUNC(PmwDeviceAdd);
PPC_EXTERN_FUNC(PmwDeviceSetCurrent);
PPC_EXTERN_FUNC(PmwDeviceLogError);
PPC_EXTERN_FUNC(PmwDeviceRegistryInit);
PPC_EXTERN_FUNC(PmwDeviceRegistryInitPathRules);
PPC_EXTERN_FUNC(PmwFsInit);
PPC_EXTERN_FUNC(PmwFsSetRootPath);
PPC_EXTERN_FUNC(PmwFsDriverDescriptor);
PPC_EXTERN_FUNC(PmwMemDevDescriptor);
