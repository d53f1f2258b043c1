#pragma once
// The sound manager over the real middleware (no threads, no game data): the players made as
// start-up makes them and the shell's state blocks allocated.
#include <vector>

#include "tests/title/pmw/output_fixture.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/play/players.h"
#include "title/render2d/globals.h"
#include "title/script/globals.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "title/sound/globals.h"
#include "title/sound/sound.h"
#include "title/sound/sound_internal.h"

namespace quarn::test {

class SoundTest : public PmwOutputTest {
 protected:
  SoundTest() {
    env.Call(PmwInitFileSystem, 0u);
    env.Call(PmwInitThreads, 1, 0u);
    env.Call(PmwInitLibrary);
    CaptureLog();
    env.Call(GameAllocState);
    env.Call(SoundCreatePlayers);
  }

  sound::SoundChannel& Ch(uint32_t c) {
    return Ref<sound::SoundChannel>(gSoundChannels.addr + c * uint32_t(sizeof(sound::SoundChannel)));
  }
  uint32_t Player(uint32_t c) { return env.Read32(gSoundStreamPlayers.addr + 4 * c); }
  pmw::PmwPlayerHandle& P(uint32_t c) { return Ref<pmw::PmwPlayerHandle>(Player(c)); }
  int32_t Var(uint32_t n) { return int32_t(env.Read32(env.Read32(gScriptVars) + 4 * n)); }
  void SetVar(uint32_t n, int32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, uint32_t(v)); }
  void SetFlag(uint32_t n, bool on) { env.Call(GameSetFlag, n, uint32_t(on)); }
  int32_t Attenuation(uint32_t v) { return env.Call(SoundVolumeToAttenuation, v).s32(); }
  void Update(int frames = 1) {
    for (int i = 0; i < frames; ++i) env.Call(SoundUpdate);
  }
  // The movie's volume (game scale) as the update sets it, on an engine voice standing in for
  // the movie's: effect player 9's, which never plays.
  void WatchMovieVolume() {
    uint32_t slot = Ref<pmw::PmwPlayerHandle>(env.Read32(gSoundEffectPlayers.addr + 36)).voice_slot;
    movie_voice = V(S(slot).voice).engine_voice;
    ASSERT_NE(movie_voice, 0u);
    env.Write32(gDrawMovieVoice, movie_voice);
  }
  uint32_t MovieVolume() {
    return uint32_t(std::lround(audio->GetVolume(movie_voice) / rex::GuestReadF32(base, gDrawMovieVolumeScale)));
  }
  uint32_t movie_voice = 0;
  // A channel that plays `sound` at full `level` (game scale), as a confirmed start leaves it.
  void Playing(uint32_t c, int32_t sound, uint32_t level) {
    auto& ch = Ch(c);
    ch.requested_sound = sound;
    ch.current_sound = sound;
    ch.active_sound = sound;
    ch.active = 1;
    ch.started = 1;
    ch.fading_out = 0;
    ch.current_level = level << 16;
    ch.applied_volume = int32_t(level);
  }
};

}  // namespace quarn::test
