#pragma once
// Mixes in real time on a thread of its own. With a device, the device's rate of taking sound
// paces the mix (a few blocks are kept queued on it, so nothing drifts); without one, or once
// it stops taking sound, the steady clock does, so voices still use up their buffers at the
// real rate.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace rex::audio {

class AudioDevice;

class MixerThread {
 public:
  // `render(frames)` mixes and delivers `frames`; `device` may be null.
  MixerThread(const AudioDevice* device, std::function<void(uint32_t frames)> render);
  // Stops and joins the thread.
  ~MixerThread();
  MixerThread(const MixerThread&) = delete;
  MixerThread& operator=(const MixerThread&) = delete;

 private:
  void Run();

  const AudioDevice* device_;
  std::function<void(uint32_t)> render_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = true;
  std::thread thread_;
};

}  // namespace rex::audio
