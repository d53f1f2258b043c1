/*
 * Broadcast puts a notification in the queue of each live listener whose area mask has its area
 * bit, and the title drains that queue through XNotifyGetNext. The registry holds weak references,
 * so it does not keep a listener alive. Registry and queues have separate locks; Broadcast takes
 * the registry's first, then each listener's.
 */
#include "rex/xam/notifications.h"

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/xam/xam.h"

namespace rex::xam {

void NotificationListener::Push(uint32_t id, uint32_t param) {
  std::lock_guard lock(mutex_);
  queue_.emplace_back(id, param);
}

bool NotificationListener::Next(uint32_t filter, uint32_t& id, uint32_t& param) {
  std::lock_guard lock(mutex_);
  // A filtered read may take from the middle and leaves the rest in order: with ids 9, 11, 9
  // queued, filter 11 takes the second entry and both 9s stay.
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (filter == 0 || it->first == filter) {
      id = it->first;
      param = it->second;
      queue_.erase(it);
      return true;
    }
  }
  return false;
}

std::shared_ptr<NotificationListener> Notifications::CreateListener(uint64_t areas) {
  auto l = std::make_shared<NotificationListener>(areas);
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [](auto& w) { return w.expired(); });
  listeners_.push_back(l);
  return l;
}

// Id 0x0A000003 shifted right by 25 gives 5, so it goes to listeners whose mask has bit 0x20. A
// listener created afterwards does not get it.
void Notifications::Broadcast(uint32_t id, uint32_t param) {
  rex::log::Get("xam")->debug("notification {:#010x} ({})", id, param);
  std::lock_guard lock(mutex_);
  for (auto& w : listeners_)
    if (auto l = w.lock(); l && (l->areas() & NotificationArea(id))) l->Push(id, param);
}

}  // namespace rex::xam

using namespace rex::xam;

PPC_FUNC(XNotifyCreateListener) {
  rex::Args a(ctx, base);
  uint64_t areas = a.u64(1);
  auto* xam = rex::GetService<XamSystem>();
  if (!xam) return rex::Return(ctx, 0);
  rex::Return(ctx, rex::kernel::Handles().Add(xam->notifications().CreateListener(areas)));
}

PPC_FUNC(XNotifyGetNext) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1), filter = a.u32(2), id_ptr = a.u32(3), param_ptr = a.u32(4);
  auto listener = rex::kernel::Handles().LookupAs<NotificationListener>(handle);
  // Both addresses are checked before Next, because Next removes the notification and a failed
  // write would lose it.
  if (!listener || !rex::checked::CanWrite(base, id_ptr, 4) ||
      (param_ptr && !rex::checked::CanWrite(base, param_ptr, 4)))
    return rex::Return(ctx, 0);
  uint32_t id = 0, param = 0;
  if (!listener->Next(filter, id, param)) return rex::Return(ctx, 0);
  rex::GuestWrite32(base, id_ptr, id);
  if (param_ptr) rex::GuestWrite32(base, param_ptr, param);
  rex::Return(ctx, 1);
}

// No music player runs beside the title, so the title always has the music.
PPC_FUNC(XMPTitleHasPlaybackControl) { rex::Return(ctx, 1); }
