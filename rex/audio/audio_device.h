#pragma once
// SDL2's default audio output at the mix rate, stereo float, fed by queueing mixed blocks.
#include <cstdint>

namespace rex::audio {

class AudioDevice {
 public:
  static constexpr uint32_t kChannels = 2;
  static constexpr uint32_t kFrameBytes = kChannels * sizeof(float);

  // Opens the device; is_open() is false (logged) when there is none.
  AudioDevice();
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  bool is_open() const { return id_ != 0; }
  // Bytes queued and not yet played.
  uint32_t queued_bytes() const;
  // Queues one block of interleaved stereo, unless `max_queued_bytes` are already waiting: then
  // the block is dropped, so a device that stops taking sound never grows the queue.
  void Queue(const float* stereo, uint32_t frames, uint32_t max_queued_bytes);

 private:
  uint32_t id_ = 0;  // SDL_AudioDeviceID
  bool subsystem_ = false;
};

}  // namespace rex::audio
