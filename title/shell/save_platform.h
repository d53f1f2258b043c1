#pragma once
// The console platform calls of the save code and the profile watch, by their console names.
// The save code reaches them through SaveCalls so that a test can stand in for the system
// (a profile signing out, a dialog that is busy, a failing write) and for the read ratio and
// the collection test.
#include "rex/core/callees.h"
#include "rex/core/ppc_context.h"
#include "rex/kernel/kernel.h"
#include "rex/xam/xam_api.h"
#include "rex/xapi/xapi.h"
#include "title/screens/screens.h"
#include "title/text/text.h"

namespace quarn::shell {

struct SaveCalls {
  PPCFunc* CreateFileA = ::CreateFileA;
  PPCFunc* ReadFile = ::ReadFile;
  PPCFunc* WriteFile = ::WriteFile;
  PPCFunc* CloseHandle = ::CloseHandle;
  PPCFunc* XContentCreateEnumerator = ::XContentCreateEnumerator;
  PPCFunc* XEnumerate = ::XEnumerate;
  PPCFunc* XContentCreate = ::XContentCreate;
  PPCFunc* XContentClose = ::XContentClose;
  PPCFunc* XContentSetThumbnail = ::XContentSetThumbnail;
  PPCFunc* XContentCalculateSize = ::XContentCalculateSize;
  PPCFunc* XContentGetDeviceState = ::XContentGetDeviceState;
  PPCFunc* XUserGetSigninState = ::XUserGetSigninState;
  PPCFunc* XUserGetSigninInfo = ::XUserGetSigninInfo;
  PPCFunc* XUserSetContext = ::XUserSetContext;
  PPCFunc* XUserWriteAchievements = ::XUserWriteAchievements;
  PPCFunc* XamShowAchievementsUI = ::XamShowAchievementsUI;
  PPCFunc* XShowMessageBoxUI = ::XShowMessageBoxUI;
  PPCFunc* XShowDeviceSelectorUI = ::XShowDeviceSelectorUI;
  PPCFunc* XGetOverlappedResult = ::XGetOverlappedResult;
  // Of other subsystems.
  PPCFunc* MsgReadRatio = ::MsgReadRatio;
  PPCFunc* ScreenCollectionComplete = ::ScreenCollectionComplete;
};

// The calls in use: a test's stand-ins when it installs a SaveCalls service, else the platform.
inline const SaveCalls& Sys() { return rex::Callees<SaveCalls>(); }

}  // namespace quarn::shell
