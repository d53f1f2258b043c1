#pragma once
// Host side of the XAudio2 subset: the state of every engine and voice (keyed by the guest
// address of its object), the 48 kHz float mixer and its output to SDL2's audio device.
//
// Thread safety: one lock guards every engine and voice; guest calls from any thread and the
// mixer thread take it. The capture hook and the device are fed outside the lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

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
  static constexpr uint32_t kChunkFrames = 480;  // 10 ms at 48 kHz

  AudioSystem(Memory& memory, AudioOptions options = {});
  ~AudioSystem();
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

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

  bool has_device() const { return device_ != 0; }
  uint32_t device_channels() const { return 2; }
  Memory& memory() { return memory_; }

 private:
  struct Buffer;
  struct Voice;
  struct Engine;
  struct PendingOp;

  uint32_t NewObject(uint32_t table, uint32_t tag);
  void FreeObject(uint32_t addr);
  void EnsureTables();
  Voice* FindVoice(uint32_t addr);
  Voice* FindSource(uint32_t addr, const char* what);
  Engine* FindEngine(uint32_t addr);
  void ApplyOp(const PendingOp& op);
  uint32_t Queue(Voice& v, Buffer b);
  bool PullFrame(Voice& v, float* frame);
  void MixLocked(float* stereo, uint32_t frames);
  void Deliver(const float* stereo, uint32_t frames);
  void MixerLoop();
  void OpenDevice();
  void CloseDevice();

  Memory& memory_;
  uint8_t* base_;
  AudioOptions options_;
  std::mutex mutex_;
  std::unordered_map<uint32_t, std::unique_ptr<Engine>> engines_;
  std::unordered_map<uint32_t, std::unique_ptr<Voice>> voices_;
  std::vector<PendingOp> pending_;
  uint32_t engine_table_ = 0, mastering_table_ = 0, source_table_ = 0;
  std::vector<float> scratch_;  // per-voice and master mix buffers, under the lock

  std::mutex hook_mutex_;
  CaptureHook hook_;

  uint32_t device_ = 0;  // SDL_AudioDeviceID
  bool sdl_audio_init_ = false;
  std::atomic<bool> running_{false};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::thread mixer_;
};

// Brings the audio family up: builds the AudioSystem and hands it out as the service that the
// XAudio2 guest functions use. Keep the result alive until every guest thread has ended.
std::unique_ptr<AudioSystem> Install(Memory& memory, AudioOptions options = {});

}  // namespace rex::audio
