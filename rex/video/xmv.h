#pragma once
// The movie player that the title calls (an XMV-style player over FFmpeg):
//
//   SdkXmvCreatePlayer(device, audio engine, const params*, out player) -> 0 or a failure
//       params: 72 bytes; the guest address of the zero-terminated file name at offset 32.
//       The name is resolved by the file system under the game data root ("game:\" or "d:\"
//       may lead it; no other device) and may not leave it. A missing or unreadable file fails
//       the creation with a log line.
//   SdkXmvPlayerSetRectangle(player, const rect* or 0)   rect: left, top, right, bottom (32-bit)
//       0 removes the output: frames are still timed but not drawn.
//   SdkXmvPlayerGetVoice(player, out voice)   an XAudio2 source voice (voice_slot::kSetVolume
//       works on it) or 0 when there is no audio engine
//   SdkXmvPlayerRenderFrame(player, 0, 0) -> 0 while the movie goes on, 1 once it has ended
//       (and a failure code for something that is not a player). Draws the frame due now by the
//       movie's clock into the rectangle on the back buffer.
//   SdkXmvPlayerStop(player, flags)   stops pictures and sound; RenderFrame then reports the end
//   SdkXmvPlayerRelease(player)      frees the player and its voice; a second release is refused
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "rex/core/memory.h"
#include "rex/core/ppc_context.h"
#include "rex/video/movie_draw.h"
#include "rex/video/movie_player.h"

namespace rex::video {

constexpr uint32_t kOk = 0;
constexpr uint32_t kEnded = 1;
constexpr uint32_t kFail = 0x80004005;
constexpr uint32_t kParamsSize = 72;
constexpr uint32_t kParamsFileName = 32;
constexpr uint32_t kMaxFileNameLength = 260;

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Where frames go instead of the back buffer (tests).
using FrameSink = std::function<void(uint32_t device, const MovieFrame& frame, const Rect& rect)>;

struct VideoOptions {
  ClockFn clock;  // null: the steady clock
};

class VideoSystem {
 public:
  VideoSystem(Memory& memory, VideoOptions options = {});
  ~VideoSystem();

  uint32_t CreatePlayer(uint32_t device, uint32_t engine, const std::string& file_name, uint32_t* out_player);
  uint32_t SetRectangle(uint32_t player, std::optional<Rect> rect);
  uint32_t GetVoice(uint32_t player, uint32_t* out_voice);
  uint32_t RenderFrame(uint32_t player);
  uint32_t Stop(uint32_t player);
  uint32_t Release(uint32_t player);

  // The host file of a guest movie name, or nothing when it does not name one under the game
  // data root.
  std::optional<std::filesystem::path> ResolveName(const std::string& file_name) const;
  MoviePlayer* Find(uint32_t player);
  // Null (the default): frames are drawn on the graphics device's back buffer.
  void SetFrameSink(FrameSink sink);

 private:
  struct Entry {
    std::unique_ptr<MoviePlayer> movie;
    uint32_t device = 0;
    uint32_t voice = 0;
    std::optional<Rect> rect;
  };
  Memory& memory_;
  VideoOptions options_;
  std::mutex mutex_;
  std::unordered_map<uint32_t, Entry> players_;
  FrameSink sink_;
  std::unique_ptr<BackBufferDrawer> drawer_;
};

// Brings the movie family up as the service of the Sdk* guest functions. Needs the audio
// family (for the movie's sound), the file system and the default heap as services; take it
// down before the audio family (its decoders feed their voices until then).
std::unique_ptr<VideoSystem> Install(Memory& memory, VideoOptions options = {});

}  // namespace rex::video

PPC_EXTERN_FUNC(SdkXmvCreatePlayer);
PPC_EXTERN_FUNC(SdkXmvPlayerSetRectangle);
PPC_EXTERN_FUNC(SdkXmvPlayerGetVoice);
PPC_EXTERN_FUNC(SdkXmvPlayerRenderFrame);
PPC_EXTERN_FUNC(SdkXmvPlayerStop);
PPC_EXTERN_FUNC(SdkXmvPlayerRelease);
