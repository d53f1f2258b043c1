// Waits, events, semaphores, handles, critical sections and atomic word operations.
#include <atomic>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/kernel/kernel.h"
#include "rex/kernel/last_error.h"
#include "rex/kernel/thread.h"

using namespace rex::kernel;

namespace {

// Turns `kInfinite` into an empty limit, which the wait calls read as for ever. Other values, 0
// included, stay a limit in milliseconds.
std::optional<uint32_t> Timeout(uint32_t ms) {
  if (ms == kInfinite) return std::nullopt;
  return ms;
}

// Null when the object is of a kind that cannot be waited on. The warning and the last error are
// dealt with here, so a caller just returns its own failure value. Threads pass as well as events
// and semaphores, since `GuestThread` is a `WaitableObject`.
std::shared_ptr<WaitableObject> LookupWaitable(uint32_t handle, const char* call) {
  auto o = Handles().LookupAs<WaitableObject>(handle);
  if (!o) {
    rex::log::Get("kernel")->warn("{}: 0x{:08X} is not a handle that can be waited on", call, handle);
    SetLastError(kErrorInvalidHandle);
  }
  return o;
}

// `what` completes the log line, as in "is not an event", so it needs its article.
template <typename T>
std::shared_ptr<T> LookupTyped(uint32_t handle, const char* call, const char* what) {
  auto o = Handles().LookupAs<T>(handle);
  if (!o) {
    rex::log::Get("kernel")->warn("{}: 0x{:08X} is not {}", call, handle, what);
    SetLastError(kErrorInvalidHandle);
  }
  return o;
}

// Unwinds the guest thread's stack up to `GuestThread::Run`, which logs a requested stop and
// finishes the thread. Being noreturn, it can end a switch case without a break.
[[noreturn]] void EndAbortedWait() { throw rex::GuestThreadAbort("guest thread asked to stop while waiting", 0); }

// Guest words are big-endian; atomics work on the stored bytes.
std::atomic_ref<uint32_t> GuestWord(uint8_t* base, uint32_t addr) {
  // `std::atomic_ref` needs a naturally aligned word, so pass the address through `CheckWord`
  // first.
  return std::atomic_ref<uint32_t>(rex::GuestRef<uint32_t>(base, addr));
}
// Converts both ways between the stored big-endian form and the host's: 5 is stored as 00 00 00
// 05, which a little-endian host loads as 0x05000000.
uint32_t Swap(uint32_t v) { return rex::byte_swap(v); }

// A guest word an atomic operation can work on: not null and 4-byte aligned.
bool CheckWord(uint32_t addr, const char* call) {
  if (addr && !(addr & 3)) return true;
  rex::log::Get("kernel")->error("{}: bad word address 0x{:08X}", call, addr);
  return false;
}

// Adds `delta` to a big-endian guest word atomically; returns the new value.
uint32_t AddWord(uint8_t* base, uint32_t addr, uint32_t delta) {
  // The sum has to be made on the swapped value, so a plain `fetch_add` would carry between the
  // wrong bytes. A failed exchange reloads `raw`, and the loop retries with the fresh value. After
  // success `raw` still holds the old word, hence the second addition for the result.
  auto word = GuestWord(base, addr);
  uint32_t raw = word.load();
  while (!word.compare_exchange_weak(raw, Swap(Swap(raw) + delta))) {}
  return Swap(raw) + delta;
}

}  // namespace

// (handle, milliseconds) -> WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED
PPC_FUNC(WaitForSingleObject) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  uint32_t ms = a.u32(2);
  // A caller that was suspended or asked to stop is held or ended here, before it looks at the
  // handle.
  GuestThread::SafePoint();
  // This reference keeps the object alive for the whole wait, even if another thread closes the
  // handle meanwhile.
  auto o = LookupWaitable(handle, "WaitForSingleObject");
  if (!o) {
    rex::Return(ctx, kWaitFailed);
    return;
  }
  switch (o->WaitFor(Timeout(ms))) {
    case WaitStatus::kSignaled: rex::Return(ctx, kWaitObject0); break;
    case WaitStatus::kTimeout: rex::Return(ctx, kWaitTimeout); break;
    case WaitStatus::kAborted: EndAbortedWait();
  }
}

// (count, handle array, wait all, milliseconds) -> WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED
PPC_FUNC(WaitForMultipleObjects) {
  rex::Args a(ctx, base);
  uint32_t count = a.u32(1);
  uint32_t handles = a.u32(2);
  bool wait_all = a.u32(3) != 0;
  uint32_t ms = a.u32(4);
  GuestThread::SafePoint();
  // Checked before the loop below, which trusts `count` for the number of handles it reads from
  // guest memory.
  if (count == 0 || count > kMaximumWaitObjects || !handles) {
    rex::log::Get("kernel")->warn("WaitForMultipleObjects: {} handles at 0x{:08X}", count, handles);
    SetLastError(kErrorInvalidParameter);
    rex::Return(ctx, kWaitFailed);
    return;
  }
  // `WaitMultiple` takes raw pointers; `keep` owns the same objects until the wait is over.
  std::vector<std::shared_ptr<WaitableObject>> keep;
  std::vector<WaitableObject*> objects;
  for (uint32_t i = 0; i < count; ++i) {
    // One bad handle fails the whole call before any waiting starts; `LookupWaitable` has then set
    // the last error.
    auto o = LookupWaitable(rex::GuestRead32(base, handles + 4 * i), "WaitForMultipleObjects");
    if (!o) {
      rex::Return(ctx, kWaitFailed);
      return;
    }
    objects.push_back(o.get());
    keep.push_back(std::move(o));
  }
  size_t index = 0;
  switch (WaitableObject::WaitMultiple(objects, wait_all, Timeout(ms), &index)) {
    // When waiting for any one, the array position is added: if the third handle satisfied the
    // wait, `index` is 2 and the guest gets WAIT_OBJECT_0 + 2.
    case WaitStatus::kSignaled: rex::Return(ctx, kWaitObject0 + uint32_t(index)); break;
    case WaitStatus::kTimeout: rex::Return(ctx, kWaitTimeout); break;
    case WaitStatus::kAborted: EndAbortedWait();
  }
}

// (attributes, manual reset, initial state, name) -> handle
PPC_FUNC(CreateEventA) {
  // Attributes and name are not read, so two calls with the same name make two separate events.
  rex::Args a(ctx, base);
  bool manual = a.u32(2) != 0;
  bool initial = a.u32(3) != 0;
  rex::Return(ctx, Handles().Add(std::make_shared<Event>(manual, initial)));
}

PPC_FUNC(SetEvent) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  auto e = LookupTyped<Event>(handle, "SetEvent", "an event");
  if (e) e->Set();
  rex::Return(ctx, e ? 1 : 0);
}

PPC_FUNC(ResetEvent) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  auto e = LookupTyped<Event>(handle, "ResetEvent", "an event");
  if (e) e->Reset();
  rex::Return(ctx, e ? 1 : 0);
}

// (attributes, initial count, maximum count, name) -> handle
PPC_FUNC(CreateSemaphoreA) {
  rex::Args a(ctx, base);
  int32_t initial = a.s32(2);
  int32_t maximum = a.s32(3);
  // An initial count of 0 is valid and makes the first waiter block until a release. With a
  // maximum of 4, initial counts 0 to 4 pass and 5 is refused.
  if (maximum <= 0 || initial < 0 || initial > maximum) {
    rex::log::Get("kernel")->warn("CreateSemaphoreA: counts {} of {}", initial, maximum);
    SetLastError(kErrorInvalidParameter);
    rex::Return(ctx, 0);
    return;
  }
  rex::Return(ctx, Handles().Add(std::make_shared<Semaphore>(initial, maximum)));
}

// (handle, release count, previous count out) -> TRUE or FALSE
PPC_FUNC(ReleaseSemaphore) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  int32_t count = a.s32(2);
  uint32_t previous_out = a.u32(3);
  auto s = LookupTyped<Semaphore>(handle, "ReleaseSemaphore", "a semaphore");
  if (!s) {
    rex::Return(ctx, 0);
    return;
  }
  int32_t previous = 0;
  if (!s->Release(count, &previous)) {
    SetLastError(kErrorTooManyPosts);
    rex::Return(ctx, 0);
    return;
  }
  // The guest's word is written after a successful release; on failure it keeps its old content. A
  // null address means the caller does not want the count.
  if (previous_out) rex::GuestWrite32(base, previous_out, uint32_t(previous));
  rex::Return(ctx, 1);
}

// Closes any handle of the table: threads, events, semaphores, files.
PPC_FUNC(CloseHandle) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  // This drops the table's reference. An object in use elsewhere lives on: a running thread holds
  // a reference to itself, so closing its handle does not stop it.
  if (!Handles().Close(handle)) {
    rex::log::Get("kernel")->warn("CloseHandle: 0x{:08X} is not an open handle", handle);
    SetLastError(kErrorInvalidHandle);
    rex::Return(ctx, 0);
    return;
  }
  rex::Return(ctx, 1);
}

PPC_FUNC(RtlInitializeCriticalSection) {
  rex::Args a(ctx, base);
  uint32_t cs = a.u32(1);
  if (!CheckWord(cs, "RtlInitializeCriticalSection")) return;
  auto& rec = rex::GuestRef<GuestCriticalSection>(base, cs);
  rec = GuestCriticalSection{};
  rec.kind = kCriticalSectionKind;
}

// Recursive for the owner. The owner word is the lock; a thread that finds it taken counts
// itself in `waiters` and blocks on the dispatcher until a leave wakes it.
PPC_FUNC(RtlEnterCriticalSection) {
  rex::Args a(ctx, base);
  uint32_t cs = a.u32(1);
  if (!CheckWord(cs, "RtlEnterCriticalSection")) return;
  GuestThread::SafePoint();
  // The id is swapped once so that it can be compared with the raw owner word. An owner of 0 means
  // free, which is why `NextThreadId` skips 0.
  uint32_t me = Swap(CurrentThreadId());
  auto& rec = rex::GuestRef<GuestCriticalSection>(base, cs);
  std::atomic_ref<uint32_t> owner(rec.owner.raw);
  uint32_t expected = 0;
  // On failure `expected` receives the current owner, which the recursion test below relies on.
  if (owner.compare_exchange_strong(expected, me)) {
    rec.recursion_count = 1;
    return;
  }
  if (expected == me) {
    // No atomic is needed: the count is changed by the thread that holds the section.
    ++rec.recursion_count;
    return;
  }
  std::atomic_ref<uint32_t> waiters(rec.waiters.raw);
  auto add_waiter = [&](uint32_t d) {
    uint32_t raw = waiters.load();
    while (!waiters.compare_exchange_weak(raw, Swap(Swap(raw) + d))) {}
  };
  std::unique_lock lock(detail::DispatcherMutex());
  detail::BlockedScope blocked;
  // Counting itself before trying the owner again closes a race with a leave. Either the leave
  // sees the waiter and notifies, or it read the count earlier, after clearing the owner, and the
  // attempt below finds the section free.
  add_waiter(1);
  for (;;) {
    // Must be reset each round, because a failed exchange has overwritten it with the owner's id.
    expected = 0;
    if (owner.compare_exchange_strong(expected, me)) break;
    if (detail::CurrentThreadAbortRequested()) {
      add_waiter(uint32_t(-1));
      lock.unlock();
      EndAbortedWait();
    }
    // The condition is shared by every waitable, so a wake-up may concern something else; the loop
    // simply tries again.
    detail::DispatcherCondition().wait(lock);
  }
  add_waiter(uint32_t(-1));
  rec.recursion_count = 1;
}

// Same first steps as entering, but a section held by another thread gives 0 at once, without
// counting a waiter.
PPC_FUNC(RtlTryEnterCriticalSection) {
  rex::Args a(ctx, base);
  uint32_t cs = a.u32(1);
  if (!CheckWord(cs, "RtlTryEnterCriticalSection")) {
    rex::Return(ctx, 0);
    return;
  }
  uint32_t me = Swap(CurrentThreadId());
  auto& rec = rex::GuestRef<GuestCriticalSection>(base, cs);
  std::atomic_ref<uint32_t> owner(rec.owner.raw);
  uint32_t expected = 0;
  if (owner.compare_exchange_strong(expected, me)) {
    rec.recursion_count = 1;
  } else if (expected == me) {
    ++rec.recursion_count;
  } else {
    rex::Return(ctx, 0);
    return;
  }
  rex::Return(ctx, 1);
}

PPC_FUNC(RtlLeaveCriticalSection) {
  rex::Args a(ctx, base);
  uint32_t cs = a.u32(1);
  if (!CheckWord(cs, "RtlLeaveCriticalSection")) return;
  uint32_t me = Swap(CurrentThreadId());
  auto& rec = rex::GuestRef<GuestCriticalSection>(base, cs);
  std::atomic_ref<uint32_t> owner(rec.owner.raw);
  if (owner.load() != me) {
    rex::log::Get("kernel")->error("RtlLeaveCriticalSection: 0x{:08X} is not held by thread {}", cs, CurrentThreadId());
    return;
  }
  // Nested enters need as many leaves: after two enters the count is 2, the first leave makes it 1
  // and keeps the section, the second makes it 0 and frees it.
  if (--rec.recursion_count != 0) return;
  // The recursion count must be settled before this store, since another thread may take the
  // section right after it and set the count itself.
  owner.store(0);
  // Read after the owner is cleared, to pair with the order in enter. Passing through the
  // dispatcher lock makes sure that a counted waiter is either already waiting or has yet to try
  // the owner, so the notification is not lost.
  if (std::atomic_ref<uint32_t>(rec.waiters.raw).load() != 0) {
    { std::lock_guard lock(detail::DispatcherMutex()); }
    detail::DispatcherCondition().notify_all();
  }
}

// (word address, value) -> previous value
PPC_FUNC(InterlockedExchange) {
  rex::Args a(ctx, base);
  uint32_t addr = a.u32(1);
  uint32_t value = a.u32(2);
  if (!CheckWord(addr, "InterlockedExchange")) {
    rex::Return(ctx, 0);
    return;
  }
  rex::Return(ctx, Swap(GuestWord(base, addr).exchange(Swap(value))));
}

// (word address, exchange, comparand) -> previous value
PPC_FUNC(InterlockedCompareExchange) {
  rex::Args a(ctx, base);
  uint32_t addr = a.u32(1);
  uint32_t exchange = a.u32(2);
  uint32_t comparand = a.u32(3);
  if (!CheckWord(addr, "InterlockedCompareExchange")) {
    rex::Return(ctx, 0);
    return;
  }
  // Holds the previous value either way. With comparand 5 and exchange 9, a word of 5 becomes 9
  // and 5 is returned; a word of 7 stays, and the failed exchange loads 7 here.
  uint32_t expected = Swap(comparand);
  GuestWord(base, addr).compare_exchange_strong(expected, Swap(exchange));
  rex::Return(ctx, Swap(expected));
}

// (word address) -> new value
PPC_FUNC(InterlockedIncrement) {
  rex::Args a(ctx, base);
  uint32_t addr = a.u32(1);
  rex::Return(ctx, CheckWord(addr, "InterlockedIncrement") ? AddWord(base, addr, 1) : 0);
}

PPC_FUNC(InterlockedDecrement) {
  rex::Args a(ctx, base);
  uint32_t addr = a.u32(1);
  // Adding 0xFFFFFFFF subtracts one modulo 2^32: 1 becomes 0, and 0 becomes 0xFFFFFFFF.
  rex::Return(ctx, CheckWord(addr, "InterlockedDecrement") ? AddWord(base, addr, uint32_t(-1)) : 0);
}
