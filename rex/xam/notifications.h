#pragma once
// System notifications: each listener gets, in order, the notifications of the areas it asked for.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "rex/kernel/object.h"

namespace rex::xam {

constexpr uint32_t kNotifySystemUi = 0x00000009;  // param: 1 shown, 0 hidden
constexpr uint32_t kNotifyStorageDevicesChanged = 0x0000000B;
constexpr uint32_t kNotifyMusicPlaybackControl = 0x0A000003;  // param: title has control
constexpr uint64_t kNotifyAreaSystem = 0x1, kNotifyAreaMusicPlayer = 0x20;

// The area bit of a notification id (its top bits say the area).
constexpr uint64_t NotificationArea(uint32_t id) { return uint64_t(1) << (id >> 25); }

class NotificationListener final : public kernel::Object {
 public:
  explicit NotificationListener(uint64_t areas) : areas_(areas) {}
  kernel::ObjectType type() const override { return kernel::ObjectType::kListener; }
  uint64_t areas() const { return areas_; }
  void Push(uint32_t id, uint32_t param);
  // Takes the oldest notification (of id `filter`, 0 = any). False when there is none.
  bool Next(uint32_t filter, uint32_t& id, uint32_t& param);

 private:
  uint64_t areas_;
  std::mutex mutex_;
  std::deque<std::pair<uint32_t, uint32_t>> queue_;
};

class Notifications {
 public:
  std::shared_ptr<NotificationListener> CreateListener(uint64_t areas);
  void Broadcast(uint32_t id, uint32_t param);

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<NotificationListener>> listeners_;
};

}  // namespace rex::xam
