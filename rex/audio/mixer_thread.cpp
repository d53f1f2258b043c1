/*
 * Calls a render callback from a dedicated thread, one block at a time, and decides when the next
 * block is due. While a device paces it, the loop fills the device's queue up to a target and then
 * polls; otherwise it moves a deadline on by one block period. The change from device to clock is
 * never undone. running_ is shared with the destructor under mutex_, and render_ runs without that
 * lock.
 */
#include "rex/audio/mixer_thread.h"

#include <chrono>

#include "rex/audio/audio_device.h"
#include "rex/audio/mixer.h"
#include "rex/audio/xaudio2.h"
#include "rex/core/log.h"

namespace rex::audio {
namespace {
constexpr uint32_t kBlockBytes = Mixer::kBlockFrames * AudioDevice::kFrameBytes;
constexpr uint32_t kDeviceQueueTarget = 3 * kBlockBytes;
// A device that takes nothing for this long no longer paces the mix: the clock does.
constexpr auto kDeviceStall = std::chrono::milliseconds(250);
}  // namespace

MixerThread::MixerThread(const AudioDevice* device, std::function<void(uint32_t)> render)
    : device_(device && device->is_open() ? device : nullptr), render_(std::move(render)) {
  // Started in the body, once the members are initialised, because Run uses them at once.
  thread_ = std::thread([this] { Run(); });
}

MixerThread::~MixerThread() {
  {
    std::lock_guard lk(mutex_);
    running_ = false;
  }
  wake_.notify_all();
  // Waits for a render_ call in progress, so the destroying thread must not hold a lock that
  // render_ needs.
  thread_.join();
}

void MixerThread::Run() {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::microseconds(1'000'000ull * Mixer::kBlockFrames / kMixRate);
  auto next = clock::now();
  bool device_paces = device_ != nullptr;
  uint32_t last_queued = 0;
  auto last_progress = clock::now();
  for (;;) {
    {
      std::lock_guard lk(mutex_);
      if (!running_) return;
    }
    auto now = clock::now();
    if (device_paces) {
      uint32_t queued = device_->queued_bytes();
      if (queued < last_queued || queued < kDeviceQueueTarget) last_progress = now;
      last_queued = queued;
      if (queued < kDeviceQueueTarget) {
        render_(Mixer::kBlockFrames);
        // Counts the new block, so that a lower reading next time shows the device took sound.
        last_queued += kBlockBytes;
        continue;
      }
      if (now - last_progress > kDeviceStall) {
        rex::log::Get("audio")->warn("the audio device stopped taking sound; the mixer keeps time by the clock");
        device_paces = false;
        next = now;
        continue;
      }
      next = now + std::chrono::milliseconds(2);
    } else {
      render_(Mixer::kBlockFrames);
      next += period;
      now = clock::now();
      // One absolute timeline; after a long stall start afresh instead of mixing in a burst.
      if (now - next > std::chrono::milliseconds(200)) next = now;
    }
    std::unique_lock lk(mutex_);
    wake_.wait_until(lk, next, [&] { return !running_; });
  }
}

}  // namespace rex::audio
