#pragma once
// Host side of the XAudio2 subset: the guest-visible operations on engines and voices, over
// their guest objects (GuestObjects), their host state (VoiceSet), the changes held in
// operation sets (OperationSets), the 48 kHz float mix (Mixer) and its output (AudioDevice,
// paced by MixerThread).
//
// Thread safety: one lock guards every engine and voice; guest calls from any thread and the
// mixer thread take it. The capture hook and the device are fed outside the lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rex/audio/audio_device.h"
#include "rex/audio/guest_objects.h"
#include "rex/audio/mixer.h"
#include "rex/audio/mixer_thread.h"
#include "rex/audio/operation_sets.h"
#include "rex/audio/voice.h"
#include "rex/audio/xaudio2.h"
#include "rex/core/memory.h"

namespace rex::audio {

struct AudioOptions {
  // A mixer thread of our own that mixes in real time. Without it nothing plays until
  // RenderFrames is called (tests drive the mixer by hand that way).
  bool mixer_thread = true;
  // Open SDL's default audio device; its rate of taking sound paces the mixer. Without one
  // (or when it cannot be opened, or stops taking sound) the mixer keeps time by the steady
  // clock: voices still consume their buffers at the real rate.
  bool open_device = true;
};

struct SourceFormat {
  uint32_t channels = 2;
  uint32_t sample_rate = kMixRate;
};

struct VoiceStateInfo {
  uint32_t current_buffer_context = 0;
  uint32_t buffers_queued = 0;
  uint64_t samples_played = 0;
};

struct VoiceDetailsInfo {
  uint32_t creation_flags = 0;
  uint32_t input_channels = 0;
  uint32_t input_sample_rate = 0;
};

class AudioSystem {
 public:
  static constexpr uint32_t kChunkFrames = Mixer::kBlockFrames;

  AudioSystem(Memory& memory, AudioOptions options = {});
  ~AudioSystem();
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // Called once, on the title's thread, when the title makes its first engine (its sound
  // start-up begins), after the engine is made.
  void SetFirstEngineHook(std::function<void()> hook);

  // Guest-visible operations; each gives an HRESULT and takes guest object addresses.
  uint32_t CreateEngine(uint32_t* out_engine);
  uint32_t CreateMasteringVoice(uint32_t engine, uint32_t channels, uint32_t sample_rate, uint32_t flags,
                                uint32_t* out_voice);
  // `sends` null: the engine's mastering voice; otherwise the listed destination voices.
  uint32_t CreateSourceVoice(uint32_t engine, const SourceFormat& format, uint32_t flags, float max_ratio,
                             const std::vector<uint32_t>* sends, uint32_t* out_voice);
  uint32_t CommitChanges(uint32_t engine, uint32_t operation_set);

  uint32_t GetVoiceDetails(uint32_t voice, VoiceDetailsInfo* out);
  uint32_t SetVolume(uint32_t voice, float volume, uint32_t operation_set);
  // `matrix` holds destination_channels x source_channels levels, destination-major.
  uint32_t SetOutputMatrix(uint32_t voice, uint32_t destination, uint32_t source_channels,
                           uint32_t destination_channels, const float* matrix, uint32_t operation_set);
  uint32_t DestroyVoice(uint32_t voice);
  uint32_t Start(uint32_t voice, uint32_t flags, uint32_t operation_set);
  uint32_t Stop(uint32_t voice, uint32_t flags, uint32_t operation_set);
  // A buffer of big-endian samples in guest memory.
  uint32_t SubmitGuestBuffer(uint32_t voice, uint32_t flags, uint32_t data, uint32_t bytes, uint32_t context);
  // A buffer of host-order samples owned by the voice (the movie player's sound).
  uint32_t SubmitHostBuffer(uint32_t voice, uint32_t flags, std::vector<int16_t> samples, uint32_t context);
  uint32_t FlushSourceBuffers(uint32_t voice);
  uint32_t GetState(uint32_t voice, VoiceStateInfo* out);
  uint32_t SetFrequencyRatio(uint32_t voice, float ratio, uint32_t operation_set);

  // Current (applied) values, for the host side and tests.
  float GetVolume(uint32_t voice);
  float GetFrequencyRatio(uint32_t voice);
  bool IsVoice(uint32_t voice);

  // Mixes `frames` output frames now and hands them to the capture hook (and the device).
  void RenderFrames(uint32_t frames);

  // Called with every mixed block (interleaved stereo float, after clipping). Runs on the
  // thread that mixed; set null to remove.
  using CaptureHook = std::function<void(const float* samples, uint32_t frames)>;
  void SetCaptureHook(CaptureHook hook);

  bool has_device() const { return device_ && device_->is_open(); }
  uint32_t device_channels() const { return AudioDevice::kChannels; }
  Memory& memory() { return memory_; }

 private:
  Voice* FindSource(uint32_t addr, const char* what);
  uint32_t Queue(Voice& v, Buffer b);
  void Deliver(const float* stereo, uint32_t frames);

  Memory& memory_;
  std::function<void()> on_first_engine_;  // until the first engine; under mutex_
  std::mutex mutex_;
  GuestObjects objects_;
  VoiceSet voices_;
  OperationSets operations_;
  Mixer mixer_;

  std::mutex hook_mutex_;
  CaptureHook hook_;

  std::unique_ptr<AudioDevice> device_;
  std::unique_ptr<MixerThread> mixer_thread_;  // last: it stops before the rest goes
};

// Brings the audio family up: builds the AudioSystem and hands it out as the service that the
// XAudio2 guest functions use. Keep the result alive until every guest thread has ended.
std::unique_ptr<AudioSystem> Install(Memory& memory, AudioOptions options = {});

}  // namespace rex::audio
