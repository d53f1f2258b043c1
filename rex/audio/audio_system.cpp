/*
 * Carries out the guest's engine and voice calls and renders their sound. Each call checks its
 * arguments under mutex_; volume, matrix, ratio, start and stop changes then go through
 * operations_, while buffers go straight into the voice's queue. RenderFrames, run by the mixer
 * thread or called by hand, mixes block by block under the same lock, then hands each block to the
 * capture hook and the device with that lock released. An engine must exist before its mastering
 * voice, and a source voice without a send list needs that mastering voice first.
 */
#include "rex/audio/audio_system.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "rex/core/log.h"
#include "rex/core/service.h"

namespace rex::audio {

namespace {
auto Log() { return rex::log::Get("audio"); }

constexpr uint32_t kMaxMasteringChannels = 8;
constexpr uint32_t kMinSourceRate = 1000;
constexpr uint32_t kMaxSourceRate = 200000;
// Past this much queued on the device a block is dropped, never queued.
constexpr uint32_t kMaxDeviceQueueBytes = 8 * Mixer::kBlockFrames * AudioDevice::kFrameBytes;
}  // namespace

AudioSystem::AudioSystem(Memory& memory, AudioOptions options)
    : memory_(memory), objects_(memory.base()), mixer_(memory.base()) {
  if (options.open_device) device_ = std::make_unique<AudioDevice>();
  if (options.mixer_thread) {
    // The thread may call RenderFrames as soon as it exists, so it is made last, when all that a
    // render uses is ready. Its device pointer is null when no device was asked for.
    mixer_thread_ = std::make_unique<MixerThread>(device_.get(), [this](uint32_t frames) { RenderFrames(frames); });
  }
}

AudioSystem::~AudioSystem() {
  // The thread goes before the device, because it holds a plain pointer to it and its callback
  // renders through this object.
  mixer_thread_.reset();
  device_.reset();
  if (rex::GetService<AudioSystem>() == this) rex::SetService<AudioSystem>(nullptr);
}

std::unique_ptr<AudioSystem> Install(Memory& memory, AudioOptions options) {
  auto system = std::make_unique<AudioSystem>(memory, options);
  rex::SetService<AudioSystem>(system.get());
  return system;
}

// --- engines and voices ------------------------------------------------------------------

Voice* AudioSystem::FindSource(uint32_t addr, const char* what) {
  // Callers hold mutex_ and may use the pointer only while they do, since DestroyVoice on another
  // thread can remove the voice.
  Voice* v = voices_.Find(addr);
  if (!v || v->mastering) {
    Log()->warn("XAudio2 {}: {:08X} is not a source voice", what, addr);
    return nullptr;
  }
  return v;
}

void AudioSystem::SetFirstEngineHook(std::function<void()> hook) {
  std::lock_guard lk(mutex_);
  on_first_engine_ = std::move(hook);
}

uint32_t AudioSystem::CreateEngine(uint32_t* out_engine) {
  std::function<void()> first;
  {
    std::lock_guard lk(mutex_);
    uint32_t addr = objects_.New(GuestObjects::Kind::kEngine);
    if (!addr) return kOutOfMemory;
    voices_.AddEngine(addr);
    *out_engine = addr;
    // The exchange empties the hook under the lock, so two threads making engines cannot both run
    // it. A failed creation returns earlier and leaves the hook for the next try.
    first = std::exchange(on_first_engine_, nullptr);
  }
  // Called with mutex_ released: the lock is not recursive, so a hook that calls back into this
  // object would otherwise hang.
  if (first) first();
  return kOk;
}

uint32_t AudioSystem::CreateMasteringVoice(uint32_t engine, uint32_t channels, uint32_t sample_rate, uint32_t flags,
                                           uint32_t* out_voice) {
  std::lock_guard lk(mutex_);
  Engine* e = voices_.FindEngine(engine);
  if (!e) {
    Log()->warn("CreateMasteringVoice: {:08X} is not an engine", engine);
    return kInvalidCall;
  }
  if (e->mastering) {
    Log()->warn("CreateMasteringVoice: the engine already has a mastering voice");
    return kInvalidCall;
  }
  if (channels == 0) channels = device_channels();
  if (channels > kMaxMasteringChannels) {
    Log()->warn("CreateMasteringVoice: {} channels refused", channels);
    return kInvalidCall;
  }
  // Another rate is no error: the voice runs at kMixRate, and GetVoiceDetails reports that rate,
  // not the one asked for.
  if (sample_rate != 0 && sample_rate != kMixRate) {
    Log()->info("CreateMasteringVoice: {} Hz asked; mixing at {} Hz", sample_rate, kMixRate);
  }
  uint32_t addr = objects_.New(GuestObjects::Kind::kMastering);
  if (!addr) return kOutOfMemory;
  Voice& v = voices_.Add(addr);
  v.engine = engine;
  v.mastering = true;
  v.channels = channels;
  v.rate = kMixRate;
  v.flags = flags;
  e->mastering = addr;
  *out_voice = addr;
  return kOk;
}

uint32_t AudioSystem::CreateSourceVoice(uint32_t engine, const SourceFormat& format, uint32_t flags, float max_ratio,
                                        const std::vector<uint32_t>* sends, uint32_t* out_voice) {
  std::lock_guard lk(mutex_);
  Engine* e = voices_.FindEngine(engine);
  if (!e) {
    Log()->warn("CreateSourceVoice: {:08X} is not an engine", engine);
    return kInvalidCall;
  }
  // At most two channels, because Mixer::MixSource holds a source frame in a two-element array.
  if (format.channels < 1 || format.channels > 2 || format.sample_rate < kMinSourceRate ||
      format.sample_rate > kMaxSourceRate) {
    Log()->warn("CreateSourceVoice: unsupported format ({} channels, {} Hz)", format.channels, format.sample_rate);
    return kInvalidCall;
  }
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(max_ratio >= kMinFrequencyRatio && max_ratio <= kMaxFrequencyRatio)) {
    Log()->warn("CreateSourceVoice: maximum frequency ratio {} refused", max_ratio);
    return kInvalidCall;
  }
  std::vector<uint32_t> outputs;
  // An empty list, unlike a null one, makes a voice with no output, which still uses up its
  // buffers once started. Outputs are checked before the guest object is made, so a refusal leaves
  // nothing to undo.
  if (sends) {
    for (uint32_t d : *sends) {
      Voice* dv = voices_.Find(d);
      if (!dv || !dv->mastering || dv->engine != engine) {
        Log()->warn("CreateSourceVoice: send to {:08X}, which is not this engine's mastering voice", d);
        return kInvalidCall;
      }
      outputs.push_back(d);
    }
  } else {
    if (!e->mastering) {
      Log()->warn("CreateSourceVoice: the engine has no mastering voice yet");
      return kInvalidCall;
    }
    outputs.push_back(e->mastering);
  }
  uint32_t addr = objects_.New(GuestObjects::Kind::kSource);
  if (!addr) return kOutOfMemory;
  Voice& v = voices_.Add(addr);
  v.engine = engine;
  v.channels = format.channels;
  v.rate = format.sample_rate;
  v.flags = flags;
  v.max_ratio = max_ratio;
  v.sends = outputs;
  // Gives the mixer levels to read for each output before any SetOutputMatrix call.
  for (uint32_t d : outputs) v.matrices[d] = DefaultMatrix(v.channels, voices_.Find(d)->channels);
  *out_voice = addr;
  return kOk;
}

uint32_t AudioSystem::DestroyVoice(uint32_t voice) {
  std::lock_guard lk(mutex_);
  Voice* v = voices_.Find(voice);
  if (!v) {
    Log()->warn("DestroyVoice: {:08X} is not a voice", voice);
    return kInvalidCall;
  }
  if (v->mastering) {
    // Source voices keep this address in their sends, so they must be destroyed before the
    // mastering voice they feed.
    if (voices_.HasSendsTo(voice)) {
      Log()->warn("DestroyVoice: mastering voice {:08X} still has source voices", voice);
      return kInvalidCall;
    }
    if (Engine* e = voices_.FindEngine(v->engine)) e->mastering = 0;
  }
  // Held changes are forgotten before the address is freed, since a later object could be given
  // the same one. The pointer v must not be used once Remove has run.
  operations_.Forget(voice);
  voices_.Remove(voice);
  objects_.Free(voice);
  return kOk;
}

uint32_t AudioSystem::CommitChanges(uint32_t engine, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  if (!voices_.FindEngine(engine)) {
    Log()->warn("CommitChanges: {:08X} is not an engine", engine);
    return kInvalidCall;
  }
  // The lock is held for the whole commit, and RenderFrames holds it for a whole block, so the
  // changes of a set are heard together from a block boundary on.
  operations_.Commit(engine, operation_set, voices_);
  return kOk;
}

// --- voice methods -----------------------------------------------------------------------

uint32_t AudioSystem::GetVoiceDetails(uint32_t voice, VoiceDetailsInfo* out) {
  std::lock_guard lk(mutex_);
  Voice* v = voices_.Find(voice);
  if (!v) {
    Log()->warn("GetVoiceDetails: {:08X} is not a voice", voice);
    return kInvalidCall;
  }
  *out = {v->flags, v->channels, v->rate};
  return kOk;
}

uint32_t AudioSystem::SetVolume(uint32_t voice, float volume, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  Voice* v = voices_.Find(voice);
  // Mastering voices have a volume too, hence no FindSource here. NaN is refused because it would
  // spread through the sums of the mix.
  if (!v || std::isnan(volume)) {
    Log()->warn("SetVolume: refused on {:08X}", voice);
    return kInvalidCall;
  }
  operations_.Submit({Operation::kVolume, v->engine, operation_set, voice, volume, 0, {}}, voices_);
  return kOk;
}

uint32_t AudioSystem::SetOutputMatrix(uint32_t voice, uint32_t destination, uint32_t source_channels,
                                      uint32_t destination_channels, const float* matrix, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "SetOutputMatrix");
  if (!v) return kInvalidCall;
  // Destination 0 stands for the voice's output when there is exactly one; otherwise it stays 0
  // and is refused below.
  if (destination == 0 && v->sends.size() == 1) destination = v->sends[0];
  Voice* dv = voices_.Find(destination);
  if (!dv || std::find(v->sends.begin(), v->sends.end(), destination) == v->sends.end()) {
    Log()->warn("SetOutputMatrix: {:08X} is not an output of voice {:08X}", destination, voice);
    return kInvalidCall;
  }
  // The shape must match exactly: the copy below reads source x destination floats, and the mixer
  // indexes them by the voices' own channel counts. Mono into stereo takes 1 x 2 = 2 levels.
  if (source_channels != v->channels || destination_channels != dv->channels) {
    Log()->warn("SetOutputMatrix: {}x{} matrix for a {}-channel voice into {} channels", source_channels,
                destination_channels, v->channels, dv->channels);
    return kInvalidCall;
  }
  // The levels are copied because the change may be held after the caller's array is gone.
  operations_.Submit({Operation::kMatrix, v->engine, operation_set, voice, 0, destination,
                      std::vector<float>(matrix, matrix + size_t(source_channels) * destination_channels)},
                     voices_);
  return kOk;
}

uint32_t AudioSystem::Start(uint32_t voice, uint32_t /*flags*/, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "Start");
  if (!v) return kInvalidCall;
  operations_.Submit({Operation::kStart, v->engine, operation_set, voice, 0, 0, {}}, voices_);
  return kOk;
}

uint32_t AudioSystem::Stop(uint32_t voice, uint32_t flags, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "Stop");
  if (!v) return kInvalidCall;
  if (flags & ~kPlayTails) {
    Log()->warn("Stop: flags {:X} refused", flags);
    return kInvalidCall;
  }
  // With no effects there is no tail to play: a stop with tails is an ordinary stop.
  operations_.Submit({Operation::kStop, v->engine, operation_set, voice, 0, 0, {}}, voices_);
  return kOk;
}

uint32_t AudioSystem::SetFrequencyRatio(uint32_t voice, float ratio, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "SetFrequencyRatio");
  if (!v) return kInvalidCall;
  // A NaN ratio would make the mixer's step NaN; the voice's position would then never reach 1,
  // and it would pull no more frames.
  if (std::isnan(ratio)) {
    Log()->warn("SetFrequencyRatio: not a number");
    return kInvalidCall;
  }
  operations_.Submit({Operation::kRatio, v->engine, operation_set, voice, ratio, 0, {}}, voices_);
  return kOk;
}

uint32_t AudioSystem::Queue(Voice& v, Buffer b) {
  if (v.queue.size() >= kMaxQueuedBuffers) {
    Log()->warn("SubmitSourceBuffer: voice {:08X} already has {} buffers queued", v.addr, v.queue.size());
    return kInvalidCall;
  }
  v.queue.push_back(std::move(b));
  return kOk;
}

uint32_t AudioSystem::SubmitGuestBuffer(uint32_t voice, uint32_t flags, uint32_t data, uint32_t bytes,
                                        uint32_t context) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "SubmitSourceBuffer");
  if (!v) return kInvalidCall;
  // Samples are 16-bit, so a frame takes 2 bytes per channel. For stereo that is 4: 4096 bytes
  // give 1024 frames, and 4098 are refused.
  uint32_t block = 2 * v->channels;
  if (bytes == 0 || bytes % block != 0 || !memory_.IsAccessible(data, bytes, Protect::kRead)) {
    Log()->warn("SubmitSourceBuffer: {} bytes at {:08X} refused", bytes, data);
    return kInvalidCall;
  }
  Buffer b;
  b.flags = flags;
  // Only the guest address is kept, so the title must leave the samples in place until they have
  // played.
  b.data = data;
  b.frames = bytes / block;
  b.context = context;
  return Queue(*v, std::move(b));
}

uint32_t AudioSystem::SubmitHostBuffer(uint32_t voice, uint32_t flags, std::vector<int16_t> samples, uint32_t context) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "SubmitSourceBuffer");
  if (!v) return kInvalidCall;
  // The vector counts samples, not bytes: 960 of them for a stereo voice are 480 frames.
  if (samples.empty() || samples.size() % v->channels != 0) return kInvalidCall;
  Buffer b;
  b.flags = flags;
  b.frames = uint32_t(samples.size() / v->channels);
  b.host = std::move(samples);
  b.context = context;
  return Queue(*v, std::move(b));
}

uint32_t AudioSystem::FlushSourceBuffers(uint32_t voice) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "FlushSourceBuffers");
  if (!v) return kInvalidCall;
  // A started voice keeps the buffer it is playing; the rest go.
  size_t keep = (v->started && !v->queue.empty()) ? 1 : 0;
  // Shrinking drops buffers from the back, so the one that stays is the front, which is playing.
  v->queue.resize(keep);
  if (!v->started) v->ResetResampler();
  return kOk;
}

uint32_t AudioSystem::GetState(uint32_t voice, VoiceStateInfo* out) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "GetState");
  if (!v) return kInvalidCall;
  out->current_buffer_context = v->queue.empty() ? 0 : v->queue.front().context;
  out->buffers_queued = uint32_t(v->queue.size());
  out->samples_played = v->samples_played;
  return kOk;
}

float AudioSystem::GetVolume(uint32_t voice) {
  std::lock_guard lk(mutex_);
  Voice* v = voices_.Find(voice);
  return v ? v->volume : 0.0f;
}

float AudioSystem::GetFrequencyRatio(uint32_t voice) {
  std::lock_guard lk(mutex_);
  Voice* v = voices_.Find(voice);
  return v ? v->ratio : 0.0f;
}

bool AudioSystem::IsVoice(uint32_t voice) {
  std::lock_guard lk(mutex_);
  return voices_.Find(voice) != nullptr;
}

// --- output ------------------------------------------------------------------------------

void AudioSystem::Deliver(const float* stereo, uint32_t frames) {
  {
    std::lock_guard lk(hook_mutex_);
    // Holding hook_mutex_ during the call means the old hook is no longer running once
    // SetCaptureHook returns, but also that a hook must not call SetCaptureHook. It may call voice
    // methods, as mutex_ is free here.
    if (hook_) hook_(stereo, frames);
  }
  // The limit is 8 x 480 frames x 8 bytes = 30720 bytes, or 80 ms of sound at 48 kHz.
  if (device_) device_->Queue(stereo, frames, kMaxDeviceQueueBytes);
}

void AudioSystem::RenderFrames(uint32_t frames) {
  float block[2 * Mixer::kBlockFrames];
  while (frames > 0) {
    // 1000 frames go out as 480, 480 and 40. The lock is dropped after each block, so guest calls
    // can get in during a long render.
    uint32_t n = std::min(frames, Mixer::kBlockFrames);
    {
      std::lock_guard lk(mutex_);
      mixer_.Mix(voices_, block, n);
    }
    Deliver(block, n);
    frames -= n;
  }
}

void AudioSystem::SetCaptureHook(CaptureHook hook) {
  std::lock_guard lk(hook_mutex_);
  hook_ = std::move(hook);
}

}  // namespace rex::audio
