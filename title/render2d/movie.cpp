// Movie playback: the glue around the platform's movie player, one movie at a time over the
// whole screen, its sound through the player's voice.
#include <cstring>
#include <string>

#include "rex/audio/xaudio2.h"
#include "rex/gpu/d3d.h"
#include "rex/video/xmv.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"
#include "title/sound/globals.h"

using namespace quarn::render2d;

namespace {

// Plays at most one movie, with all of its state in two guest globals that hold the player and its
// voice. Starting fills the parameter block, creates the player, gives it the screen rectangle and
// fetches the voice; the caller then asks for one frame at a time. Stopping clears both globals.
// Frame, volume and destroy calls return early while the global they need is zero, so a second
// stop does no harm.
constexpr uint32_t kParamsName = 32, kParamsFlag = 4;

// The movie's name for the log, read no further than the player would.
std::string GuestName(uint8_t* base, uint32_t addr) {
  std::string out;
  // A null name gives an empty string, so the log lines can be written whatever the caller passed.
  if (!addr) return out;
  for (uint32_t i = 0; i < rex::video::kMaxFileNameLength; ++i) {
    char c = char(rex::GuestRead8(base, addr + i));
    if (!c) break;
    out += c;
  }
  return out;
}

uint32_t Player(uint8_t* base) { return rex::GuestRead32(base, gDrawMoviePlayer); }

}  // namespace

PPC_FUNC(DrawMovieStart) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1), flag = a.u32(2);
  // The device and sound engine come from their globals, so callers pass only the name and flag;
  // the result of DrawMovieCreate goes back unchanged.
  rex::Return(
      ctx, rex::Call(ctx, base, DrawMovieCreate, Device(base), rex::GuestRead32(base, gSoundEngine), name, flag).u32());
}

PPC_FUNC(DrawMovieCreate) {
  rex::Args a(ctx, base);
  uint32_t device = a.u32(1), engine = a.u32(2), name = a.u32(3), flag = a.u32(4);
  // A player left running would go on decoding and sounding with nothing to stop it.
  if (Player(base)) {
    Log()->warn("DrawMovieCreate: a movie is still playing; it is stopped first");
    rex::Call(ctx, base, DrawMovieDestroy);
  }
  uint8_t* params = rex::GuestHost(base, gDrawMovieParams);
  // The parameter block is one global reused for each movie, so what the previous one left is
  // wiped before the new fields go in.
  std::memset(params, 0, gDrawMovieParams.size);
  rex::GuestWrite32(base, gDrawMovieParams + kParamsName, name);
  rex::GuestWrite32(base, gDrawMovieParams + 24, 0);
  rex::GuestWrite32(base, gDrawMovieParams + 28, 0);
  rex::GuestWrite32(base, gDrawMovieParams, 1);
  rex::GuestWrite32(base, gDrawMovieParams + kParamsFlag, flag ? 1 : 0);
  uint32_t hr = rex::Call(ctx, base, SdkXmvCreatePlayer, device, engine, gDrawMovieParams.addr, gDrawMoviePlayer.addr);
  // Zero means success here. On failure the player global is put back to zero, because the other
  // routines take any nonzero value there for a live player.
  if (hr != 0) {
    Log()->error("movie \"{}\" could not be played (0x{:08X}); the game goes on without it", GuestName(base, name), hr);
    rex::GuestWrite32(base, gDrawMoviePlayer, 0);
    return rex::Return(ctx, 0);
  }
  uint32_t player = Player(base);
  {
    // The call takes the rectangle by guest address, so it is built in a guest stack frame, whose
    // scope ends right after the call.
    rex::GuestStackFrame frame(ctx, sizeof(rex::gpu::D3DRect));
    rex::GuestRef<rex::gpu::D3DRect>(base, frame.addr()) = rex::gpu::D3DRect{0, 0, 1280, 720};
    rex::Call(ctx, base, SdkXmvPlayerSetRectangle, player, frame.addr());
  }
  rex::Call(ctx, base, SdkXmvPlayerGetVoice, player, gDrawMovieVoice.addr);
  Log()->info("movie \"{}\" started", GuestName(base, name));
  rex::Return(ctx, 1);
}

PPC_FUNC(DrawMovieUpdate) { rex::Return(ctx, rex::Call(ctx, base, DrawMovieRenderFrame).u32()); }

PPC_FUNC(DrawMovieRenderFrame) {
  uint32_t player = Player(base);
  if (!player) return rex::Return(ctx, 0);
  // The status is inverted: 0 from the player becomes 1, and anything else becomes 0, the same
  // answer as having no player. Nothing is released here, so the player stays until a stop or the
  // next start.
  rex::Return(ctx, rex::Call(ctx, base, SdkXmvPlayerRenderFrame, player, 0u, 0u).u32() == 0 ? 1u : 0u);
}

PPC_FUNC(DrawMovieStop) { rex::Call(ctx, base, DrawMovieDestroy); }

PPC_FUNC(DrawMovieDestroy) {
  uint32_t player = Player(base);
  if (!player) return;
  rex::Call(ctx, base, SdkXmvPlayerSetRectangle, player, 0u);
  // Cleared before the release, so that no volume change reaches a voice that is gone.
  rex::GuestWrite32(base, gDrawMovieVoice, 0);
  // The player is stopped while it still exists, then released. The global is zeroed last, after
  // which a second call ends at the check above.
  rex::Call(ctx, base, SdkXmvPlayerStop, player, 0u);
  rex::Call(ctx, base, SdkXmvPlayerRelease, player);
  rex::GuestWrite32(base, gDrawMoviePlayer, 0);
}

PPC_FUNC(DrawMovieSetVolume) {
  rex::Args a(ctx, base);
  int32_t level = a.s32(1);
  uint32_t voice = rex::GuestRead32(base, gDrawMovieVoice);
  if (!voice) return;
  float volume = float(level) * ImageFloat(base, gDrawMovieVolumeScale);
  // The voice is a guest object, so the address of its volume method is looked up by slot and
  // called with the voice itself as the first argument.
  rex::CallIndirect(ctx, base, rex::audio::MethodAddress(base, voice, rex::audio::voice_slot::kSetVolume), voice,
                    volume, rex::audio::kCommitNow);
}
