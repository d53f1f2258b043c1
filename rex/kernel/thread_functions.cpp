// CreateThread and the other thread calls of the console.
#include <fmt/format.h>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/kernel/kernel.h"
#include "rex/kernel/kernel_state.h"
#include "rex/kernel/last_error.h"

using namespace rex::kernel;

namespace {

std::shared_ptr<GuestThread> LookupThread(uint32_t handle, const char* call) {
  auto t = Handles().LookupAs<GuestThread>(handle);
  if (!t) {
    rex::log::Get("kernel")->warn("{}: 0x{:08X} is not a thread handle", call, handle);
    SetLastError(kErrorInvalidHandle);
  }
  return t;
}

}  // namespace

// (attributes, stack size, start address, parameter, creation flags, thread id out) -> handle
PPC_FUNC(CreateThread) {
  rex::Args a(ctx, base);
  uint32_t stack_size = a.u32(2);
  uint32_t start = a.u32(3);
  uint32_t parameter = a.u32(4);
  uint32_t flags = a.u32(5);
  uint32_t id_out = a.u32(6);
  auto log = rex::log::Get("kernel");
  GuestThread::SafePoint();
  auto* kernel = rex::GetService<KernelState>();
  if (!kernel || !start) {
    log->error("CreateThread: {}", kernel ? "no start address" : "the kernel is not running");
    SetLastError(kernel ? kErrorInvalidParameter : kErrorNotEnoughMemory);
    rex::Return(ctx, 0);
    return;
  }
  GuestThread::Options options;
  options.entry = start;
  options.parameter = parameter;
  options.stack_size = stack_size;
  options.suspended = (flags & kCreateSuspended) != 0;
  options.name = fmt::format("thread@{:08X}", start);
  auto thread = kernel->CreateThread(options);
  if (!thread) {
    SetLastError(kErrorNotEnoughMemory);
    rex::Return(ctx, 0);
    return;
  }
  if (id_out) rex::GuestWrite32(base, id_out, thread->id());
  rex::Return(ctx, Handles().Add(thread));
}

// (handle) -> previous suspend count, or -1
PPC_FUNC(ResumeThread) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  auto t = LookupThread(handle, "ResumeThread");
  rex::Return(ctx, t ? t->Resume() : 0xFFFFFFFFu);
}

// (handle) -> previous suspend count, or -1. A thread that suspends itself waits here.
PPC_FUNC(SuspendThread) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  auto t = LookupThread(handle, "SuspendThread");
  rex::Return(ctx, t ? t->Suspend() : 0xFFFFFFFFu);
}

// (handle, priority) -> TRUE or FALSE
PPC_FUNC(SetThreadPriority) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  int32_t priority = a.s32(2);
  auto t = LookupThread(handle, "SetThreadPriority");
  if (!t) {
    rex::Return(ctx, 0);
    return;
  }
  if (priority < kThreadPriorityIdle || priority > kThreadPriorityTimeCritical) {
    rex::log::Get("kernel")->warn("SetThreadPriority: priority {} out of range", priority);
    SetLastError(kErrorInvalidParameter);
    rex::Return(ctx, 0);
    return;
  }
  t->set_priority(priority);
  rex::Return(ctx, 1);
}

// (handle) -> priority, or THREAD_PRIORITY_ERROR_RETURN
PPC_FUNC(GetThreadPriority) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  auto t = LookupThread(handle, "GetThreadPriority");
  rex::Return(ctx, t ? uint32_t(t->priority()) : kThreadPriorityErrorReturn);
}

// (handle, hardware thread 0-5) -> the previous hardware thread, or -1. The host's scheduler
// places the thread; the request is only recorded.
PPC_FUNC(XSetThreadProcessor) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  int32_t processor = a.s32(2);
  auto t = LookupThread(handle, "XSetThreadProcessor");
  if (!t || processor < 0 || processor >= kHardwareThreadCount) {
    if (t) rex::log::Get("kernel")->warn("XSetThreadProcessor: no hardware thread {}", processor);
    rex::Return(ctx, 0xFFFFFFFFu);
    return;
  }
  rex::log::Get("kernel")->info("guest thread {} asks for hardware thread {}", t->id(), processor);
  rex::Return(ctx, uint32_t(t->set_processor(processor)));
}

PPC_FUNC(GetCurrentThreadId) { rex::Return(ctx, CurrentThreadId()); }

// (exit code): ends the calling guest thread.
PPC_FUNC(ExitThread) {
  rex::Args a(ctx, base);
  uint32_t code = a.u32(1);
  if (!GuestThread::Current()) {
    rex::log::Get("kernel")->error("ExitThread called on a host thread");
    return;
  }
  throw GuestThreadExit{code};
}
