/*
 * Serves the guest's movie calls. The PPC_FUNC entry points at the end unpack and check guest
 * arguments, then hand over to the one VideoSystem registered as a service. It keys its players by
 * the guest heap address given to the title as a handle; an entry holds the movie, its voice, the
 * device and the rectangle. RenderFrame asks the movie for the frame due and passes it to the sink
 * or the back buffer drawer. mutex_ guards the table and the sink, while opening a movie and
 * joining its decoder happen outside it.
 */
#include "rex/video/xmv.h"

#include "rex/audio/audio_system.h"
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/xapi/file_system.h"
#include "rex/xapi/heap.h"

namespace rex::video {

namespace {
auto Log() { return rex::log::Get("video"); }

constexpr uint32_t kTagPlayer = 0x584D5650;  // 'XMVP'
}  // namespace

VideoSystem::VideoSystem(Memory& memory, VideoOptions options) : memory_(memory), options_(std::move(options)) {
  if (!options_.clock) options_.clock = SteadySeconds;
  drawer_ = std::make_unique<BackBufferDrawer>(memory.base());
}

// The handles are copied out first because Release takes mutex_ itself and erases from players_;
// calling it inside the loop would deadlock and break the iteration. The service is cleared only
// if it is still this object, so a system installed later keeps its registration.
VideoSystem::~VideoSystem() {
  std::vector<uint32_t> open;
  {
    std::lock_guard lk(mutex_);
    for (auto& [addr, e] : players_) open.push_back(addr);
  }
  for (uint32_t addr : open) Release(addr);
  drawer_.reset();
  if (rex::GetService<VideoSystem>() == this) rex::SetService<VideoSystem>(nullptr);
}

// The registry gets a plain pointer and the caller owns the object: destroying the result is what
// unregisters it.
std::unique_ptr<VideoSystem> Install(Memory& memory, VideoOptions options) {
  auto system = std::make_unique<VideoSystem>(memory, std::move(options));
  rex::SetService<VideoSystem>(system.get());
  return system;
}

void VideoSystem::SetFrameSink(FrameSink sink) {
  std::lock_guard lk(mutex_);
  sink_ = std::move(sink);
}

std::optional<std::filesystem::path> VideoSystem::ResolveName(const std::string& file_name) const {
  auto* files = rex::GetService<rex::xapi::FileSystem>();
  if (!files) {
    Log()->error("no file system to find movie '{}' in", file_name);
    return std::nullopt;
  }
  // Movies come from the game data only, whatever device the name gives.
  std::string name = file_name;
  // "intro.wmv" becomes "game:\intro.wmv", "D:\intro.wmv" goes through as it is, and
  // "hdd:\intro.wmv" is refused before the file system sees it. Only the copy of the device part
  // is lower-cased.
  if (auto colon = name.find(':'); colon != std::string::npos) {
    std::string device = rex::xapi::ToLower(name.substr(0, colon));
    if (device != "game" && device != "d") return std::nullopt;
  } else {
    name = "game:\\" + name;
  }
  rex::xapi::ResolvedPath resolved;
  if (files->Resolve(name, resolved) != 0) return std::nullopt;
  return resolved.host;
}

// The lock covers just the lookup. The pointer is good until that player is released, so callers
// must not keep it beyond Release.
MoviePlayer* VideoSystem::Find(uint32_t player) {
  std::lock_guard lk(mutex_);
  auto it = players_.find(player);
  return it == players_.end() ? nullptr : it->second.movie.get();
}

// Builds the player in the order voice, movie, guest block, and undoes what exists if a later step
// fails. The table is locked only for the final insert, so opening a file does not hold up another
// movie's RenderFrame.
uint32_t VideoSystem::CreatePlayer(uint32_t device, uint32_t engine, const std::string& file_name,
                                   uint32_t* out_player) {
  *out_player = 0;
  auto path = ResolveName(file_name);
  if (!path) {
    Log()->error("movie '{}' does not name a file under the game data", file_name);
    return kFail;
  }
  auto* audio = rex::GetService<rex::audio::AudioSystem>();
  uint32_t voice = 0;
  if (audio && engine) {
    rex::audio::SourceFormat format{2, rex::audio::kMixRate};
    // A missing voice is not a failure: voice goes back to 0 and the movie runs silently.
    if (audio->CreateSourceVoice(engine, format, 0, rex::audio::kDefaultFrequencyRatio, nullptr, &voice) !=
        rex::audio::kOk) {
      Log()->warn("movie '{}' plays without sound: no voice on engine {:08X}", file_name, engine);
      voice = 0;
    }
  }
  std::string error;
  auto movie = MoviePlayer::Open(*path, voice ? audio : nullptr, voice, options_.clock, &error);
  auto* heap = rex::GetService<rex::xapi::Heap>();
  // The block's address is the handle, unique for as long as the block is allocated. Nothing is
  // allocated when Open failed, so the failure path has no block to free.
  uint32_t addr = movie && heap ? heap->Alloc(16, true) : 0;
  if (!movie || !addr) {
    Log()->error("cannot play movie '{}' ({}): {}", file_name, path->string(), movie ? "no guest memory" : error);
    // The movie goes before its voice, since its decoder may still be feeding it. The log line
    // above tests `movie` and so has to come before this reset.
    movie.reset();
    if (voice) audio->DestroyVoice(voice);
    return kFail;
  }
  // The tag only marks the block in guest memory; a handle is recognised by its key in players_.
  GuestWrite32(memory_.base(), addr + 4, kTagPlayer);
  std::lock_guard lk(mutex_);
  Entry& e = players_[addr];
  e.movie = std::move(movie);
  e.device = device;
  e.voice = voice;
  *out_player = addr;
  Log()->info("movie '{}' opened", path->string());
  return kOk;
}

uint32_t VideoSystem::SetRectangle(uint32_t player, std::optional<Rect> rect) {
  std::lock_guard lk(mutex_);
  auto it = players_.find(player);
  if (it == players_.end()) return kFail;
  it->second.rect = rect;
  return kOk;
}

// A silent movie succeeds with voice 0; for an unknown player *out_voice is left alone.
uint32_t VideoSystem::GetVoice(uint32_t player, uint32_t* out_voice) {
  std::lock_guard lk(mutex_);
  auto it = players_.find(player);
  if (it == players_.end()) return kFail;
  *out_voice = it->second.voice;
  return kOk;
}

// Advance runs even without a rectangle, so clock and sound go on while nothing is drawn. The sink
// is called with mutex_ held and must not call back into this object.
uint32_t VideoSystem::RenderFrame(uint32_t player) {
  std::lock_guard lk(mutex_);
  auto it = players_.find(player);
  if (it == players_.end()) return kFail;
  Entry& e = it->second;
  bool ended = false;
  const MovieFrame* frame = e.movie->Advance(&ended);
  if (frame && e.rect && !ended) {
    if (sink_) {
      sink_(e.device, *frame, *e.rect);
    } else {
      // Player in the high half, frame index in the low: frame 5 of player 40001000 gives
      // 4000100000000005. The number repeats when the same frame is shown again and differs
      // between players. Without the cast the shift by 32 would be undefined.
      drawer_->Draw(e.device, *frame, uint64_t(player) << 32 | frame->index, *e.rect);
    }
  }
  return ended ? kEnded : kOk;
}

// The entry stays in the table, so the player still has to be released.
uint32_t VideoSystem::Stop(uint32_t player) {
  std::lock_guard lk(mutex_);
  auto it = players_.find(player);
  if (it == players_.end()) return kFail;
  it->second.movie->Stop();
  return kOk;
}

// Taking the entry out under the lock makes a second Release of the same handle fail, even while
// the first is still joining the decoder.
uint32_t VideoSystem::Release(uint32_t player) {
  Entry e;
  {
    std::lock_guard lk(mutex_);
    auto it = players_.find(player);
    if (it == players_.end()) return kFail;
    e = std::move(it->second);
    players_.erase(it);
  }
  e.movie.reset();  // joins the decoder
  if (e.voice) {
    if (auto* audio = rex::GetService<rex::audio::AudioSystem>()) audio->DestroyVoice(e.voice);
  }
  // Freed last: the heap may hand this address out again as a new handle, and by now the old entry
  // is gone from the table.
  if (auto* heap = rex::GetService<rex::xapi::Heap>()) heap->Free(player);
  return kOk;
}

}  // namespace rex::video

namespace {
using rex::video::VideoSystem;

VideoSystem* System() {
  auto* s = rex::GetService<VideoSystem>();
  if (!s) rex::log::Get("video")->error("movie player called before the video family was installed");
  return s;
}

void Refuse(PPCContext& ctx, const char* what, uint32_t player) {
  rex::log::Get("video")->warn("{}: {:08X} is not a movie player", what, player);
  rex::Return(ctx, rex::video::kFail);
}
}  // namespace

PPC_FUNC(SdkXmvCreatePlayer) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1);
  uint32_t engine = a.u32(2);
  uint32_t params = a.u32(3);
  uint32_t out = a.u32(4);
  VideoSystem* sys = System();
  if (!sys || !out || !rex::checked::CanWrite(base, out, 4)) return rex::Return(ctx, rex::video::kFail);
  // Cleared before the other checks, so that each failure from here on leaves the title a null
  // handle.
  rex::GuestWrite32(base, out, 0);
  if (!params || !rex::checked::CanRead(base, params, rex::video::kParamsSize)) {
    rex::log::Get("video")->error("SdkXmvCreatePlayer: unreadable creation record {:08X}", params);
    return rex::Return(ctx, rex::video::kFail);
  }
  uint32_t name_addr = rex::GuestRead32(base, params + rex::video::kParamsFileName);
  std::string name;
  // Each byte is checked before it is read, as a name may end just before unreadable memory. The
  // zero must come within 260 bytes, so 259 characters is the longest name. A null address fails
  // on the first pass.
  for (uint32_t i = 0;; ++i) {
    if (i == rex::video::kMaxFileNameLength || !name_addr || !rex::checked::CanRead(base, name_addr + i, 1)) {
      rex::log::Get("video")->error("SdkXmvCreatePlayer: no file name at {:08X}", name_addr);
      return rex::Return(ctx, rex::video::kFail);
    }
    char c = char(rex::GuestRead8(base, name_addr + i));
    if (!c) break;
    name.push_back(c);
  }
  uint32_t player = 0;
  uint32_t hr = sys->CreatePlayer(device, engine, name, &player);
  rex::GuestWrite32(base, out, player);
  rex::Return(ctx, hr);
}

PPC_FUNC(SdkXmvPlayerSetRectangle) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  uint32_t rect = a.u32(2);
  VideoSystem* sys = System();
  if (!sys) return rex::Return(ctx, rex::video::kFail);
  std::optional<rex::video::Rect> r;
  // A null rectangle leaves `r` empty, which turns drawing off. The casts keep coordinates signed:
  // FFFFFFF0 is read as -16.
  if (rect) {
    if (!rex::checked::CanRead(base, rect, 16)) return rex::Return(ctx, rex::video::kFail);
    r = rex::video::Rect{int32_t(rex::GuestRead32(base, rect)), int32_t(rex::GuestRead32(base, rect + 4)),
                         int32_t(rex::GuestRead32(base, rect + 8)), int32_t(rex::GuestRead32(base, rect + 12))};
  }
  uint32_t hr = sys->SetRectangle(player, r);
  if (hr != rex::video::kOk) return Refuse(ctx, "SdkXmvPlayerSetRectangle", player);
  rex::Return(ctx, hr);
}

PPC_FUNC(SdkXmvPlayerGetVoice) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  uint32_t out = a.u32(2);
  VideoSystem* sys = System();
  if (!sys || !out || !rex::checked::CanWrite(base, out, 4)) return rex::Return(ctx, rex::video::kFail);
  uint32_t voice = 0;
  uint32_t hr = sys->GetVoice(player, &voice);
  // Written before the result is checked, so a refused player yields voice 0.
  rex::GuestWrite32(base, out, voice);
  if (hr != rex::video::kOk) return Refuse(ctx, "SdkXmvPlayerGetVoice", player);
  rex::Return(ctx, hr);
}

PPC_FUNC(SdkXmvPlayerRenderFrame) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  VideoSystem* sys = System();
  if (!sys) return rex::Return(ctx, rex::video::kFail);
  uint32_t hr = sys->RenderFrame(player);
  // Compared with kFail, not kOk, because kEnded is a normal answer that must reach the title.
  if (hr == rex::video::kFail) return Refuse(ctx, "SdkXmvPlayerRenderFrame", player);
  rex::Return(ctx, hr);
}

PPC_FUNC(SdkXmvPlayerStop) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  VideoSystem* sys = System();
  if (!sys) return rex::Return(ctx, rex::video::kFail);
  uint32_t hr = sys->Stop(player);
  if (hr != rex::video::kOk) return Refuse(ctx, "SdkXmvPlayerStop", player);
  rex::Return(ctx, hr);
}

PPC_FUNC(SdkXmvPlayerRelease) {
  rex::Args a(ctx, base);
  uint32_t player = a.u32(1);
  VideoSystem* sys = System();
  if (!sys) return rex::Return(ctx, rex::video::kFail);
  uint32_t hr = sys->Release(player);
  if (hr != rex::video::kOk) return Refuse(ctx, "SdkXmvPlayerRelease", player);
  rex::Return(ctx, hr);
}
