// Sound start-up, the players and the volume law.
#include <algorithm>

#include "rex/audio/xaudio2.h"
#include "rex/core/call_watch.h"
#include "rex/core/log.h"
#include "rex/crt/crt.h"
#include "rex/xapi/heap.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/play/players.h"
#include "title/pmw/pmw.h"
#include "title/sound/loader.h"
#include "title/sound/sound_internal.h"

using namespace quarn::sound;

namespace {

// Asks the heap to clear a block as it hands it out, so the sound buffers start as zeros.
constexpr uint32_t kHeapZeroMemory = 8;
constexpr uint32_t kAudioProcessor = 16;
constexpr uint32_t kThreadModel = 2;

uint32_t AllocZeroed(PPCContext& ctx, uint8_t* base, uint32_t heap, uint32_t size) {
  return rex::Call(ctx, base, HeapAlloc, heap, kHeapZeroMemory, size);
}

}  // namespace

PPC_FUNC(SoundInit) {
  REX_WATCH_CALL();
  // Both globals are cleared before the create call, whose own result is not looked at. The engine
  // word is read back instead, and a zero there means that no engine was made.
  rex::GuestWrite32(base, gSoundEngine, 0);
  rex::GuestWrite32(base, gSoundMasteringVoice, 0);
  rex::Call(ctx, base, XAudio2Create, gSoundEngine.addr, 0u, kAudioProcessor);
  uint32_t engine = rex::GuestRead32(base, gSoundEngine);
  // Without an engine there is no interface to call: the game runs on silently.
  if (engine) {
    // The mastering voice comes back through the guest address passed after the engine; the zeros
    // after it ask for the default channels, rate and device, with no effects.
    rex::CallIndirect(ctx, base,
                      rex::audio::MethodAddress(base, engine, rex::audio::engine_slot::kCreateMasteringVoice), engine,
                      gSoundMasteringVoice.addr, 0u, 0u, 0u, 0u, 0u);
  }
  // Runs without an engine too, and then receives zero for both the engine and the voice.
  rex::Call(ctx, base, PmwInitAudioOutput, engine, rex::GuestRead32(base, gSoundMasteringVoice));

  uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
  for (uint32_t i = 0; i < kSoundBankCount; ++i) {
    rex::GuestWrite32(base, gSoundBankBuffers.addr + 4 * i,
                      AllocZeroed(ctx, base, heap, kSoundBankHeadSectors[i] * kSoundSector));
  }
  for (uint32_t i = 0; i < kSoundDirCount; ++i) {
    rex::GuestWrite32(base, gSoundWorkBuffers.addr + 4 * i, AllocZeroed(ctx, base, heap, kSoundDirBufferBytes[i]));
  }

  // Keep this order: the middleware is set up first, then the banks are loaded, and the players
  // are created last.
  rex::Call(ctx, base, PmwInitFileSystem, 0u);
  rex::Call(ctx, base, PmwInitThreads, kThreadModel, 0u);
  rex::Call(ctx, base, PmwInitLibrary);
  rex::Call(ctx, base, SoundLoadBanks);
  rex::Call(ctx, base, SoundCreatePlayers);
  rex::log::Get("sound")->info("sound start-up: engine {}, {} stream players, {} effect players",
                               engine ? "ready" : "missing", kSoundStreamChannels, kSoundEffectPlayerCount);
}

PPC_FUNC(SoundServerTick) {
  REX_WATCH_CALL();
  rex::Call(ctx, base, PmwExecuteServers);
}

PPC_FUNC(SoundCreatePlayers) {
  for (uint32_t c = 0; c < kSoundStreamChannels; ++c) {
    // The voice option stays set until it is changed, so it is put back to 0 straight after
    // channel 4's player. Otherwise the effect players created below would be made with it as
    // well.
    if (c == 4) rex::Call(ctx, base, PmwSetVoiceFlags, kChannel4VoiceOption);
    uint32_t player = rex::Call(ctx, base, PmwPlayerCreate, 2u, StreamArea(c), kSoundStreamAreaBytes);
    if (c == 4) rex::Call(ctx, base, PmwSetVoiceFlags, 0u);
    rex::GuestWrite32(base, gSoundStreamPlayers.addr + 4 * c, player);
  }
  rex::GuestWrite32(base, gSoundEffectNext, 0);
  for (uint32_t i = 0; i < kSoundEffectPlayerCount; ++i) {
    uint32_t player = rex::Call(ctx, base, PmwPlayerCreate, 2u, EffectArea(i), kSoundEffectAreaBytes);
    rex::GuestWrite32(base, gSoundEffectPlayers.addr + 4 * i, player);
  }
  // The time base and the speaker factors outlive a reset.
  for (uint32_t c = 0; c < kSoundChannelRecords; ++c) {
    SoundChannel& ch = Channel(base, c);
    int32_t time_base = ch.time_base;
    uint32_t factors[kSoundSpeakerCount];
    for (uint32_t k = 0; k < kSoundSpeakerCount; ++k) factors[k] = ch.speaker_factors[k];
    ch = SoundChannel{};
    // With -1 as both the requested and the current sound, the per-frame update sees no new
    // request. Setting started to 1 also keeps it from waiting for a sound to begin.
    ch.requested_sound = -1;
    ch.current_sound = -1;
    ch.started = 1;
    ch.active_sound = -1;
    ch.time_base = time_base;
    for (uint32_t k = 0; k < kSoundSpeakerCount; ++k) ch.speaker_factors[k] = factors[k];
  }
}

// Turns a volume into a positive attenuation: full volume gives a power of 1, which halves to 0.
// Any other nonzero volume gives at most half the cap, 480, while volume 0 skips the law and
// returns the whole 960.
PPC_FUNC(SoundVolumeToAttenuation) {
  rex::Args a(ctx, base);
  int32_t v = a.s32(1);
  if (v == 0) return rex::ReturnS(ctx, -kSoundSilent);
  const auto& law = rex::GuestRef<SoundVolumeLaw>(base, gSoundVolumeLaw);
  double x = double(int32_t(uint32_t(kSoundVolumeFull) - uint32_t(v)));
  double p = rex::CallF(ctx, base, pow, double(law.base), x * double(law.scale));
  rex::ReturnS(ctx, std::min(TruncSaturate(p), -kSoundSilent) >> 1);
}

PPC_FUNC(SoundSetEffectVolume) {
  rex::Args a(ctx, base);
  uint32_t volume = a.u32(1);
  int32_t attenuation = rex::Call(ctx, base, SoundVolumeToAttenuation, volume).s32();
  // The volume goes to the player the index names now, so set it before SoundNextEffectPlayer
  // moves on. The remainder keeps the index inside the player table.
  uint32_t next = rex::GuestRead32(base, gSoundEffectNext) % kSoundEffectPlayerCount;
  rex::Call(ctx, base, PmwPlayerSetVolume, rex::GuestRead32(base, gSoundEffectPlayers.addr + 4 * next), -attenuation);
}

PPC_FUNC(SoundNextEffectPlayer) {
  uint32_t next = rex::GuestRead32(base, gSoundEffectNext) + 1;
  // Wraps to 0 after the last player, so the effect players are used in turn.
  rex::GuestWrite32(base, gSoundEffectNext, next >= kSoundEffectPlayerCount ? 0 : next);
}
