#include "rex/audio/audio_system.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "rex/core/function_table.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/xapi/heap.h"

namespace rex::audio {

namespace {
auto Log() { return rex::log::Get("audio"); }

constexpr uint32_t kTagEngine = 0x58414547;     // 'XAEG'
constexpr uint32_t kTagMastering = 0x58414D56;  // 'XAMV'
constexpr uint32_t kTagSource = 0x58415356;     // 'XASV'
constexpr uint32_t kObjectSize = 16;
constexpr uint32_t kMaxMasteringChannels = 8;
constexpr uint32_t kMinSourceRate = 1000;
constexpr uint32_t kMaxSourceRate = 200000;
constexpr uint32_t kChunkBytes = AudioSystem::kChunkFrames * 2 * sizeof(float);
// With a device the mix keeps about this much queued on it, so the device's own clock paces
// the voices and nothing drifts; past the upper bound a block is dropped, never queued.
constexpr uint32_t kDeviceQueueTarget = 3 * kChunkBytes;
constexpr uint32_t kMaxDeviceQueueBytes = 8 * kChunkBytes;
// A device that takes nothing for this long no longer paces the mix: the clock does.
constexpr auto kDeviceStall = std::chrono::milliseconds(250);
constexpr float kDownmix = 0.70710678f;
}  // namespace

struct AudioSystem::Buffer {
  uint32_t flags = 0;
  uint32_t data = 0;  // guest address of the first frame played; 0 for host samples
  std::vector<int16_t> host;
  uint32_t frames = 0;
  uint32_t pos = 0;
  uint32_t context = 0;
};

struct AudioSystem::Voice {
  uint32_t addr = 0;
  uint32_t engine = 0;
  bool mastering = false;
  uint32_t channels = 2;
  uint32_t rate = kMixRate;
  uint32_t flags = 0;
  float max_ratio = kDefaultFrequencyRatio;
  std::vector<uint32_t> sends;
  // Output matrix per destination voice: destination channels x channels, destination-major.
  std::unordered_map<uint32_t, std::vector<float>> matrices;
  float volume = 1.0f;
  float ratio = 1.0f;
  bool started = false;
  std::deque<Buffer> queue;
  uint64_t samples_played = 0;
  // Resampler: the output lies between frame a and frame b at fraction `frac`.
  float a[2] = {0, 0};
  float b[2] = {0, 0};
  double frac = 0;
  std::vector<float> mix;  // mastering voices: this block's input, frames x channels
};

struct AudioSystem::Engine {
  uint32_t addr = 0;
  uint32_t mastering = 0;
};

struct AudioSystem::PendingOp {
  enum Kind { kStart, kStop, kVolume, kRatio, kMatrix } kind;
  uint32_t engine = 0;
  uint32_t operation_set = 0;
  uint32_t voice = 0;
  float value = 0;
  uint32_t destination = 0;
  std::vector<float> matrix;
};

AudioSystem::AudioSystem(Memory& memory, AudioOptions options)
    : memory_(memory), base_(memory.base()), options_(options) {
  if (options_.open_device) OpenDevice();
  if (options_.mixer_thread) {
    running_ = true;
    mixer_ = std::thread([this] { MixerLoop(); });
  }
}

AudioSystem::~AudioSystem() {
  if (mixer_.joinable()) {
    {
      std::lock_guard lk(wake_mutex_);
      running_ = false;
    }
    wake_.notify_all();
    mixer_.join();
  }
  CloseDevice();
  if (rex::GetService<AudioSystem>() == this) rex::SetService<AudioSystem>(nullptr);
}

std::unique_ptr<AudioSystem> Install(Memory& memory, AudioOptions options) {
  auto system = std::make_unique<AudioSystem>(memory, options);
  rex::SetService<AudioSystem>(system.get());
  return system;
}

// --- device ------------------------------------------------------------------------------

void AudioSystem::OpenDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log()->warn("no audio output ({}); the mixer keeps time only", SDL_GetError());
    return;
  }
  sdl_audio_init_ = true;
  SDL_AudioSpec want{};
  want.freq = int(kMixRate);
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 512;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    Log()->warn("cannot open an audio device ({}); the mixer keeps time only", SDL_GetError());
    return;
  }
  Log()->info("audio output on '{}' at {} Hz", SDL_GetCurrentAudioDriver(), have.freq);
  SDL_PauseAudioDevice(device_, 0);
}

void AudioSystem::CloseDevice() {
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (sdl_audio_init_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdl_audio_init_ = false;
}

// --- guest objects -----------------------------------------------------------------------

void AudioSystem::EnsureTables() {
  if (engine_table_) return;
  auto* heap = rex::GetService<rex::xapi::Heap>();
  if (!heap) return;
  auto fill = [&](std::initializer_list<PPCFunc*> funcs) -> uint32_t {
    uint32_t table = heap->Alloc(uint32_t(4 * funcs.size()), true);
    if (!table) return 0;
    uint32_t i = 0;
    for (PPCFunc* f : funcs) {
      uint32_t addr = rex::GuestAddressOf(base_, f);
      if (!addr) Log()->error("XAudio2 method {} has no guest address", i);
      GuestWrite32(base_, table + 4 * i++, addr);
    }
    return table;
  };
  engine_table_ = fill({XAudio2Engine_CreateSourceVoice, XAudio2Engine_CreateMasteringVoice,
                        XAudio2Engine_CommitChanges});
  mastering_table_ = fill({XAudio2Voice_GetVoiceDetails, XAudio2Voice_SetVolume, XAudio2Voice_SetOutputMatrix,
                           XAudio2Voice_DestroyVoice});
  source_table_ = fill({XAudio2Voice_GetVoiceDetails, XAudio2Voice_SetVolume, XAudio2Voice_SetOutputMatrix,
                        XAudio2Voice_DestroyVoice, XAudio2SourceVoice_Start, XAudio2SourceVoice_Stop,
                        XAudio2SourceVoice_SubmitSourceBuffer, XAudio2SourceVoice_FlushSourceBuffers,
                        XAudio2SourceVoice_GetState, XAudio2SourceVoice_SetFrequencyRatio});
}

uint32_t AudioSystem::NewObject(uint32_t table, uint32_t tag) {
  auto* heap = rex::GetService<rex::xapi::Heap>();
  if (!heap || !table) {
    Log()->error("XAudio2: no guest heap for a new object");
    return 0;
  }
  uint32_t addr = heap->Alloc(kObjectSize, true);
  if (!addr) return 0;
  GuestWrite32(base_, addr, table);
  GuestWrite32(base_, addr + 4, tag);
  return addr;
}

void AudioSystem::FreeObject(uint32_t addr) {
  if (auto* heap = rex::GetService<rex::xapi::Heap>()) {
    GuestWrite32(base_, addr, 0);
    heap->Free(addr);
  }
}

AudioSystem::Voice* AudioSystem::FindVoice(uint32_t addr) {
  auto it = voices_.find(addr);
  return it == voices_.end() ? nullptr : it->second.get();
}

AudioSystem::Voice* AudioSystem::FindSource(uint32_t addr, const char* what) {
  Voice* v = FindVoice(addr);
  if (!v || v->mastering) {
    Log()->warn("XAudio2 {}: {:08X} is not a source voice", what, addr);
    return nullptr;
  }
  return v;
}

AudioSystem::Engine* AudioSystem::FindEngine(uint32_t addr) {
  auto it = engines_.find(addr);
  return it == engines_.end() ? nullptr : it->second.get();
}

uint32_t AudioSystem::CreateEngine(uint32_t* out_engine) {
  std::lock_guard lk(mutex_);
  EnsureTables();
  uint32_t addr = NewObject(engine_table_, kTagEngine);
  if (!addr) return kOutOfMemory;
  auto e = std::make_unique<Engine>();
  e->addr = addr;
  engines_[addr] = std::move(e);
  *out_engine = addr;
  return kOk;
}

uint32_t AudioSystem::CreateMasteringVoice(uint32_t engine, uint32_t channels, uint32_t sample_rate,
                                           uint32_t flags, uint32_t* out_voice) {
  std::lock_guard lk(mutex_);
  Engine* e = FindEngine(engine);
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
  if (sample_rate != 0 && sample_rate != kMixRate) {
    Log()->info("CreateMasteringVoice: {} Hz asked; mixing at {} Hz", sample_rate, kMixRate);
  }
  uint32_t addr = NewObject(mastering_table_, kTagMastering);
  if (!addr) return kOutOfMemory;
  auto v = std::make_unique<Voice>();
  v->addr = addr;
  v->engine = engine;
  v->mastering = true;
  v->channels = channels;
  v->rate = kMixRate;
  v->flags = flags;
  voices_[addr] = std::move(v);
  e->mastering = addr;
  *out_voice = addr;
  return kOk;
}

namespace {
std::vector<float> DefaultMatrix(uint32_t src, uint32_t dst) {
  std::vector<float> m(size_t(src) * dst, 0.0f);
  if (dst == 1) {
    for (uint32_t s = 0; s < src; ++s) m[s] = 1.0f / float(src);
  } else if (src == 1) {
    m[0 * src] = 1.0f;
    m[1 * src] = 1.0f;
  } else {
    for (uint32_t c = 0; c < std::min(src, dst); ++c) m[c * src + c] = 1.0f;
  }
  return m;
}
}  // namespace

uint32_t AudioSystem::CreateSourceVoice(uint32_t engine, const SourceFormat& format, uint32_t flags, float max_ratio,
                                        const std::vector<uint32_t>* sends, uint32_t* out_voice) {
  std::lock_guard lk(mutex_);
  Engine* e = FindEngine(engine);
  if (!e) {
    Log()->warn("CreateSourceVoice: {:08X} is not an engine", engine);
    return kInvalidCall;
  }
  if (format.channels < 1 || format.channels > 2 || format.sample_rate < kMinSourceRate ||
      format.sample_rate > kMaxSourceRate) {
    Log()->warn("CreateSourceVoice: unsupported format ({} channels, {} Hz)", format.channels, format.sample_rate);
    return kInvalidCall;
  }
  if (!(max_ratio >= kMinFrequencyRatio && max_ratio <= kMaxFrequencyRatio)) {
    Log()->warn("CreateSourceVoice: maximum frequency ratio {} refused", max_ratio);
    return kInvalidCall;
  }
  std::vector<uint32_t> outputs;
  if (sends) {
    for (uint32_t d : *sends) {
      Voice* dv = FindVoice(d);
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
  uint32_t addr = NewObject(source_table_, kTagSource);
  if (!addr) return kOutOfMemory;
  auto v = std::make_unique<Voice>();
  v->addr = addr;
  v->engine = engine;
  v->channels = format.channels;
  v->rate = format.sample_rate;
  v->flags = flags;
  v->max_ratio = max_ratio;
  v->sends = outputs;
  for (uint32_t d : outputs) v->matrices[d] = DefaultMatrix(v->channels, voices_[d]->channels);
  voices_[addr] = std::move(v);
  *out_voice = addr;
  return kOk;
}

uint32_t AudioSystem::DestroyVoice(uint32_t voice) {
  std::lock_guard lk(mutex_);
  Voice* v = FindVoice(voice);
  if (!v) {
    Log()->warn("DestroyVoice: {:08X} is not a voice", voice);
    return kInvalidCall;
  }
  if (v->mastering) {
    for (auto& [addr, other] : voices_) {
      if (std::find(other->sends.begin(), other->sends.end(), voice) != other->sends.end()) {
        Log()->warn("DestroyVoice: mastering voice {:08X} still has source voices", voice);
        return kInvalidCall;
      }
    }
    if (Engine* e = FindEngine(v->engine)) e->mastering = 0;
  }
  std::erase_if(pending_, [&](const PendingOp& op) { return op.voice == voice; });
  voices_.erase(voice);
  FreeObject(voice);
  return kOk;
}

// --- operation sets ----------------------------------------------------------------------

void AudioSystem::ApplyOp(const PendingOp& op) {
  Voice* v = FindVoice(op.voice);
  if (!v) return;
  switch (op.kind) {
    case PendingOp::kStart:
      v->started = true;
      break;
    case PendingOp::kStop:
      v->started = false;
      break;
    case PendingOp::kVolume:
      v->volume = op.value;
      break;
    case PendingOp::kRatio:
      v->ratio = std::clamp(op.value, kMinFrequencyRatio, v->max_ratio);
      break;
    case PendingOp::kMatrix:
      v->matrices[op.destination] = op.matrix;
      break;
  }
}

uint32_t AudioSystem::CommitChanges(uint32_t engine, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  if (!FindEngine(engine)) {
    Log()->warn("CommitChanges: {:08X} is not an engine", engine);
    return kInvalidCall;
  }
  // In the order the changes were made, so the last change of a value wins.
  std::vector<PendingOp> keep;
  for (auto& op : pending_) {
    if (op.engine == engine && (operation_set == kCommitAll || op.operation_set == operation_set)) {
      ApplyOp(op);
    } else {
      keep.push_back(std::move(op));
    }
  }
  pending_ = std::move(keep);
  return kOk;
}

// --- voice methods -----------------------------------------------------------------------

uint32_t AudioSystem::GetVoiceDetails(uint32_t voice, VoiceDetailsInfo* out) {
  std::lock_guard lk(mutex_);
  Voice* v = FindVoice(voice);
  if (!v) {
    Log()->warn("GetVoiceDetails: {:08X} is not a voice", voice);
    return kInvalidCall;
  }
  *out = {v->flags, v->channels, v->rate};
  return kOk;
}

uint32_t AudioSystem::SetVolume(uint32_t voice, float volume, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  Voice* v = FindVoice(voice);
  if (!v || std::isnan(volume)) {
    Log()->warn("SetVolume: refused on {:08X}", voice);
    return kInvalidCall;
  }
  PendingOp op{PendingOp::kVolume, v->engine, operation_set, voice, volume, 0, {}};
  if (operation_set == kCommitNow) {
    ApplyOp(op);
  } else {
    pending_.push_back(std::move(op));
  }
  return kOk;
}

uint32_t AudioSystem::SetOutputMatrix(uint32_t voice, uint32_t destination, uint32_t source_channels,
                                      uint32_t destination_channels, const float* matrix, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "SetOutputMatrix");
  if (!v) return kInvalidCall;
  if (destination == 0 && v->sends.size() == 1) destination = v->sends[0];
  Voice* dv = FindVoice(destination);
  if (!dv || std::find(v->sends.begin(), v->sends.end(), destination) == v->sends.end()) {
    Log()->warn("SetOutputMatrix: {:08X} is not an output of voice {:08X}", destination, voice);
    return kInvalidCall;
  }
  if (source_channels != v->channels || destination_channels != dv->channels) {
    Log()->warn("SetOutputMatrix: {}x{} matrix for a {}-channel voice into {} channels", source_channels,
                destination_channels, v->channels, dv->channels);
    return kInvalidCall;
  }
  PendingOp op{PendingOp::kMatrix, v->engine, operation_set, voice, 0, destination,
               std::vector<float>(matrix, matrix + size_t(source_channels) * destination_channels)};
  if (operation_set == kCommitNow) {
    ApplyOp(op);
  } else {
    pending_.push_back(std::move(op));
  }
  return kOk;
}

uint32_t AudioSystem::Start(uint32_t voice, uint32_t /*flags*/, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "Start");
  if (!v) return kInvalidCall;
  PendingOp op{PendingOp::kStart, v->engine, operation_set, voice, 0, 0, {}};
  if (operation_set == kCommitNow) {
    ApplyOp(op);
  } else {
    pending_.push_back(std::move(op));
  }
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
  PendingOp op{PendingOp::kStop, v->engine, operation_set, voice, 0, 0, {}};
  if (operation_set == kCommitNow) {
    ApplyOp(op);
  } else {
    pending_.push_back(std::move(op));
  }
  return kOk;
}

uint32_t AudioSystem::SetFrequencyRatio(uint32_t voice, float ratio, uint32_t operation_set) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "SetFrequencyRatio");
  if (!v) return kInvalidCall;
  if (std::isnan(ratio)) {
    Log()->warn("SetFrequencyRatio: not a number");
    return kInvalidCall;
  }
  PendingOp op{PendingOp::kRatio, v->engine, operation_set, voice, ratio, 0, {}};
  if (operation_set == kCommitNow) {
    ApplyOp(op);
  } else {
    pending_.push_back(std::move(op));
  }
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
  uint32_t block = 2 * v->channels;
  if (bytes == 0 || bytes % block != 0 || !memory_.IsAccessible(data, bytes, Protect::kRead)) {
    Log()->warn("SubmitSourceBuffer: {} bytes at {:08X} refused", bytes, data);
    return kInvalidCall;
  }
  Buffer b;
  b.flags = flags;
  b.data = data;
  b.frames = bytes / block;
  b.context = context;
  return Queue(*v, std::move(b));
}

uint32_t AudioSystem::SubmitHostBuffer(uint32_t voice, uint32_t flags, std::vector<int16_t> samples,
                                       uint32_t context) {
  std::lock_guard lk(mutex_);
  Voice* v = FindSource(voice, "SubmitSourceBuffer");
  if (!v) return kInvalidCall;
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
  v->queue.resize(keep);
  if (!v->started) {
    v->a[0] = v->a[1] = v->b[0] = v->b[1] = 0;
    v->frac = 0;
  }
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
  Voice* v = FindVoice(voice);
  return v ? v->volume : 0.0f;
}

float AudioSystem::GetFrequencyRatio(uint32_t voice) {
  std::lock_guard lk(mutex_);
  Voice* v = FindVoice(voice);
  return v ? v->ratio : 0.0f;
}

bool AudioSystem::IsVoice(uint32_t voice) {
  std::lock_guard lk(mutex_);
  return FindVoice(voice) != nullptr;
}

// --- mixing ------------------------------------------------------------------------------

bool AudioSystem::PullFrame(Voice& v, float* frame) {
  while (!v.queue.empty()) {
    Buffer& b = v.queue.front();
    if (b.pos < b.frames) {
      uint32_t i = b.pos * v.channels;
      for (uint32_t c = 0; c < v.channels; ++c) {
        int16_t s;
        if (b.data) {
          // Submitted sample data is big-endian 16-bit: the guest's own byte order.
          s = load_be<int16_t>(GuestHost(base_, b.data + 2 * (i + c)));
        } else {
          s = b.host[i + c];
        }
        frame[c] = float(s) * (1.0f / 32768.0f);
      }
      ++v.samples_played;
      // A buffer goes back to its owner only once its last frame has been taken.
      if (++b.pos == b.frames) v.queue.pop_front();
      return true;
    }
    v.queue.pop_front();
  }
  frame[0] = frame[1] = 0;
  return false;
}

void AudioSystem::MixLocked(float* stereo, uint32_t frames) {
  std::fill(stereo, stereo + 2 * size_t(frames), 0.0f);
  for (auto& [addr, mv] : voices_) {
    if (mv->mastering) mv->mix.assign(size_t(frames) * mv->channels, 0.0f);
  }
  for (auto& [addr, vp] : voices_) {
    Voice& v = *vp;
    if (v.mastering || !v.started) continue;
    if (v.queue.empty() && v.a[0] == 0 && v.a[1] == 0 && v.b[0] == 0 && v.b[1] == 0) {
      v.frac = 0;
      continue;
    }
    // Gather this voice's destinations once per block.
    struct Dest {
      Voice* voice;
      const float* m;
    };
    Dest dests[8];
    uint32_t nd = 0;
    for (uint32_t d : v.sends) {
      Voice* dv = FindVoice(d);
      if (dv && nd < 8) dests[nd++] = {dv, v.matrices[d].data()};
    }
    const double step = double(v.ratio) * v.rate / kMixRate;
    const uint32_t sc = v.channels;
    for (uint32_t i = 0; i < frames; ++i) {
      float x[2];
      const float f = float(v.frac);
      for (uint32_t c = 0; c < sc; ++c) x[c] = (v.a[c] + (v.b[c] - v.a[c]) * f) * v.volume;
      for (uint32_t k = 0; k < nd; ++k) {
        Voice& dv = *dests[k].voice;
        const float* m = dests[k].m;
        float* out = dv.mix.data() + size_t(i) * dv.channels;
        for (uint32_t d = 0; d < dv.channels; ++d) {
          float acc = 0;
          for (uint32_t c = 0; c < sc; ++c) acc += m[d * sc + c] * x[c];
          out[d] += acc;
        }
      }
      v.frac += step;
      while (v.frac >= 1.0) {
        v.frac -= 1.0;
        v.a[0] = v.b[0];
        v.a[1] = v.b[1];
        PullFrame(v, v.b);
      }
    }
  }
  for (auto& [addr, mv] : voices_) {
    if (!mv->mastering) continue;
    const uint32_t ch = mv->channels;
    const float gain = mv->volume;
    for (uint32_t i = 0; i < frames; ++i) {
      const float* in = mv->mix.data() + size_t(i) * ch;
      float l, r;
      if (ch == 1) {
        l = r = in[0];
      } else {
        l = in[0];
        r = in[1];
        if (ch > 2) l += kDownmix * in[2], r += kDownmix * in[2];  // centre; 3 is the LFE
        if (ch > 4) l += kDownmix * in[4];
        if (ch > 5) r += kDownmix * in[5];
        if (ch > 6) l += kDownmix * in[6];
        if (ch > 7) r += kDownmix * in[7];
      }
      stereo[2 * i] += l * gain;
      stereo[2 * i + 1] += r * gain;
    }
  }
  for (size_t i = 0; i < 2 * size_t(frames); ++i) stereo[i] = std::clamp(stereo[i], -1.0f, 1.0f);
}

void AudioSystem::Deliver(const float* stereo, uint32_t frames) {
  {
    std::lock_guard lk(hook_mutex_);
    if (hook_) hook_(stereo, frames);
  }
  if (device_ && SDL_GetQueuedAudioSize(device_) < kMaxDeviceQueueBytes) {
    SDL_QueueAudio(device_, stereo, frames * 2 * uint32_t(sizeof(float)));
  }
}

void AudioSystem::RenderFrames(uint32_t frames) {
  float block[2 * kChunkFrames];
  while (frames > 0) {
    uint32_t n = std::min(frames, kChunkFrames);
    {
      std::lock_guard lk(mutex_);
      MixLocked(block, n);
    }
    Deliver(block, n);
    frames -= n;
  }
}

void AudioSystem::SetCaptureHook(CaptureHook hook) {
  std::lock_guard lk(hook_mutex_);
  hook_ = std::move(hook);
}

void AudioSystem::MixerLoop() {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::microseconds(1'000'000ull * kChunkFrames / kMixRate);
  auto next = clock::now();
  bool device_paces = device_ != 0;
  uint32_t last_queued = 0;
  auto last_progress = clock::now();
  while (running_) {
    auto now = clock::now();
    if (device_paces) {
      uint32_t queued = SDL_GetQueuedAudioSize(device_);
      if (queued < last_queued || queued < kDeviceQueueTarget) last_progress = now;
      last_queued = queued;
      if (queued < kDeviceQueueTarget) {
        RenderFrames(kChunkFrames);
        last_queued += kChunkBytes;
        continue;
      }
      if (now - last_progress > kDeviceStall) {
        Log()->warn("the audio device stopped taking sound; the mixer keeps time by the clock");
        device_paces = false;
        next = now;
        continue;
      }
      next = now + std::chrono::milliseconds(2);
    } else {
      RenderFrames(kChunkFrames);
      next += period;
      now = clock::now();
      // One absolute timeline; after a long stall start afresh instead of mixing in a burst.
      if (now - next > std::chrono::milliseconds(200)) next = now;
    }
    std::unique_lock lk(wake_mutex_);
    wake_.wait_until(lk, next, [&] { return !running_; });
  }
}

}  // namespace rex::audio
