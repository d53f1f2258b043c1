#pragma once
// The sound manager over the real middleware (no threads, no game data): the players made as
// start-up makes them, the shell's state blocks allocated, and the stand-ins the update calls
// watched.
#include <vector>

#include "tests/title/pmw/output_fixture.h"
#include "tests/title/shell/shell_fixture.h"
#include "title/pmw/players.h"
#include "title/pmw/streams.h"
#include "title/script/globals.h"
#include "title/shell/globals.h"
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
    rex::SetService<shell::PlaceholderHook>(&recorder);
  }
  ~SoundTest() override { rex::SetService<shell::PlaceholderHook>(nullptr); }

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
  // The movie volumes the update has set since the last call.
  std::vector<uint32_t> MovieVolumes() {
    std::vector<uint32_t> v;
    for (const auto& c : recorder.Only("DrawMovieSetVolume")) v.push_back(c.args[0]);
    recorder.calls.clear();
    return v;
  }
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

  CallRecorder recorder;
};

}  // namespace quarn::test
