/*
 * Moves the guest's two asynchronous-call records from pending to done. A Begin call clears the
 * results, marks the status word pending and resets the event; the matching Complete call fills in
 * the results, publishes the status and then sets the event. A thread can therefore wait on the
 * event or poll the status with WaitWhileWord.
 */
#include "rex/xapi/overlapped.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "rex/core/guest.h"
#include "rex/kernel/object.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/records.h"

namespace rex::xapi {

uint32_t LoadGuestWordAcquire(uint8_t* base, uint32_t addr) {
  // The atomic access needs a 4-byte aligned address, which the records' layout keeps if the
  // record itself is aligned.
  auto* p = reinterpret_cast<uint32_t*>(GuestHost(base, addr));
  return byte_swap(std::atomic_ref<uint32_t>(*p).load(std::memory_order_acquire));
}

void StoreGuestWordRelease(uint8_t* base, uint32_t addr, uint32_t value) {
  auto* p = reinterpret_cast<uint32_t*>(GuestHost(base, addr));
  std::atomic_ref<uint32_t>(*p).store(byte_swap(value), std::memory_order_release);
}

void SignalEventHandle(uint32_t handle) {
  if (!handle) return;
  if (auto ev = kernel::Handles().LookupAs<kernel::Event>(handle)) ev->Set();
}

void ResetEventHandle(uint32_t handle) {
  if (!handle) return;
  if (auto ev = kernel::Handles().LookupAs<kernel::Event>(handle)) ev->Reset();
}

void BeginOverlapped(uint8_t* base, uint32_t ov) {
  auto& rec = GuestRef<X_OVERLAPPED>(base, ov);
  rec.internal_high = 0;
  StoreGuestWordRelease(base, ov + offsetof(X_OVERLAPPED, internal), status::kPending);
  // An event still set from an earlier call would release a waiter too soon.
  ResetEventHandle(rec.event);
}

void CompleteOverlapped(uint8_t* base, uint32_t ov, uint32_t st, uint32_t info) {
  auto& rec = GuestRef<X_OVERLAPPED>(base, ov);
  // Read before the status is published: from then on the guest may reuse the record.
  uint32_t event = rec.event;
  rec.internal_high = info;
  StoreGuestWordRelease(base, ov + offsetof(X_OVERLAPPED, internal), st);
  SignalEventHandle(event);
}

void BeginXOverlapped(uint8_t* base, uint32_t xov) {
  auto& rec = GuestRef<X_XOVERLAPPED>(base, xov);
  rec.internal_high = 0;
  rec.extended_error = 0;
  StoreGuestWordRelease(base, xov + offsetof(X_XOVERLAPPED, internal_low), err::kIoPending);
  ResetEventHandle(rec.event);
}

void CompleteXOverlapped(uint8_t* base, uint32_t xov, uint32_t result, uint32_t length, uint32_t extended) {
  auto& rec = GuestRef<X_XOVERLAPPED>(base, xov);
  uint32_t event = rec.event;
  rec.internal_high = length;
  rec.extended_error = extended;
  StoreGuestWordRelease(base, xov + offsetof(X_XOVERLAPPED, internal_low), result);
  // Comes after the status store, so a thread woken by the event does not find the call still
  // pending.
  SignalEventHandle(event);
}

void WaitWhileWord(uint8_t* base, uint32_t addr, uint32_t pending) {
  // Completions are rare and short; a backing-off poll needs no shared wake-up object.
  auto delay = std::chrono::microseconds(20);
  while (LoadGuestWordAcquire(base, addr) == pending) {
    std::this_thread::sleep_for(delay);
    // Doubles from 20 microseconds and levels off at 1280, the first step past a millisecond.
    if (delay < std::chrono::milliseconds(1)) delay *= 2;
  }
}

}  // namespace rex::xapi
