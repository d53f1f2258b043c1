#pragma once
// The console's thread, synchronisation and time calls, as guest functions.
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"

namespace rex::kernel {

// Results and arguments with the console's values.
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 0x102;  // 258
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
constexpr uint32_t kInfinite = 0xFFFFFFFF;
constexpr uint32_t kMaximumWaitObjects = 64;
constexpr uint32_t kCreateSuspended = 4;
constexpr uint32_t kThreadPriorityErrorReturn = 0x7FFFFFFF;
constexpr int32_t kThreadPriorityIdle = -15;
constexpr int32_t kThreadPriorityTimeCritical = 15;
constexpr int32_t kHardwareThreadCount = 6;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorTooManyPosts = 298;

// A critical section in guest memory, in the 28 bytes the console's record takes (the fields
// are this kernel's own). The owner word is the lock itself (compare-and-swap from 0); waiters
// block in the kernel.
struct GuestCriticalSection {
  be<uint32_t> kind;  // kCriticalSectionKind once initialised
  be<uint32_t> spin_count;
  be<uint32_t> reserved[2];
  be<uint32_t> waiters;          // threads blocked in RtlEnterCriticalSection
  be<uint32_t> recursion_count;  // entries by the owner not yet left
  be<uint32_t> owner;            // thread id of the owner, 0 when free
};
static_assert(sizeof(GuestCriticalSection) == 28);
constexpr uint32_t kCriticalSectionKind = 1;

}  // namespace rex::kernel

PPC_EXTERN_FUNC(CreateThread);
PPC_EXTERN_FUNC(ResumeThread);
PPC_EXTERN_FUNC(SuspendThread);
PPC_EXTERN_FUNC(SetThreadPriority);
PPC_EXTERN_FUNC(GetThreadPriority);
PPC_EXTERN_FUNC(XSetThreadProcessor);
PPC_EXTERN_FUNC(GetCurrentThreadId);
PPC_EXTERN_FUNC(ExitThread);

PPC_EXTERN_FUNC(WaitForSingleObject);
PPC_EXTERN_FUNC(WaitForMultipleObjects);
PPC_EXTERN_FUNC(CreateEventA);
PPC_EXTERN_FUNC(SetEvent);
PPC_EXTERN_FUNC(ResetEvent);
PPC_EXTERN_FUNC(CreateSemaphoreA);
PPC_EXTERN_FUNC(ReleaseSemaphore);
PPC_EXTERN_FUNC(CloseHandle);

PPC_EXTERN_FUNC(RtlInitializeCriticalSection);
PPC_EXTERN_FUNC(RtlEnterCriticalSection);
PPC_EXTERN_FUNC(RtlTryEnterCriticalSection);
PPC_EXTERN_FUNC(RtlLeaveCriticalSection);

PPC_EXTERN_FUNC(InterlockedExchange);
PPC_EXTERN_FUNC(InterlockedCompareExchange);
PPC_EXTERN_FUNC(InterlockedIncrement);
PPC_EXTERN_FUNC(InterlockedDecrement);

PPC_EXTERN_FUNC(Sleep);
PPC_EXTERN_FUNC(GetTickCount);
PPC_EXTERN_FUNC(QueryPerformanceCounter);
PPC_EXTERN_FUNC(QueryPerformanceFrequency);
