/*
 * Opens an SDL output that plays whatever mixed blocks are queued on it. If opening fails, the
 * reason is logged and id_ stays 0, on which queueing does nothing, so callers need no device
 * check.
 */
#include "rex/audio/audio_device.h"

#include <SDL.h>

#include "rex/audio/xaudio2.h"
#include "rex/core/log.h"

namespace rex::audio {

AudioDevice::AudioDevice() {
  auto log = rex::log::Get("audio");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log->warn("no audio output ({}); the mixer keeps time only", SDL_GetError());
    return;
  }
  subsystem_ = true;
  SDL_AudioSpec want{};
  want.freq = int(kMixRate);
  want.format = AUDIO_F32SYS;
  want.channels = kChannels;
  want.samples = 512;
  SDL_AudioSpec have{};
  // No format changes are allowed, so SDL converts where the hardware differs and kFrameBytes
  // stays right.
  id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id_ == 0) {
    log->warn("cannot open an audio device ({}); the mixer keeps time only", SDL_GetError());
    return;
  }
  log->info("audio output on '{}' at {} Hz", SDL_GetCurrentAudioDriver(), have.freq);
  // SDL opens a device paused; queued sound plays only after this.
  SDL_PauseAudioDevice(id_, 0);
}

AudioDevice::~AudioDevice() {
  if (id_) SDL_CloseAudioDevice(id_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

uint32_t AudioDevice::queued_bytes() const { return id_ ? SDL_GetQueuedAudioSize(id_) : 0; }

void AudioDevice::Queue(const float* stereo, uint32_t frames, uint32_t max_queued_bytes) {
  if (id_ && SDL_GetQueuedAudioSize(id_) < max_queued_bytes) SDL_QueueAudio(id_, stereo, frames * kFrameBytes);
}

}  // namespace rex::audio
