#pragma once
// Helpers shared by the sound manager's start-up, channels and per-frame update.
#include <cmath>
#include <cstdint>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "title/shell/globals.h"
#include "title/sound/globals.h"
#include "title/sound/sound.h"

namespace quarn::sound {

// The channels' middleware directories: 1 for channels 0 and 1, 0 for 2 and 3, 2 for channel 4.
inline constexpr uint32_t kChannelDirectory[kSoundStreamChannels] = {1, 1, 0, 0, 2};
inline constexpr uint32_t kChannel4VoiceOption = 16;  // the middleware's voice option of channel 4's player
// Speaker numbers in the order of the records' speaker factors.
inline constexpr uint32_t kFactorSpeakers[kSoundSpeakerCount] = {0, 4, 1, 2, 3, 5};

struct SoundVolumeLaw {
  be<double> base;   // B
  be<double> scale;  // A
};
static_assert(sizeof(SoundVolumeLaw) == gSoundVolumeLaw.size);

inline SoundChannel& Channel(uint8_t* base, uint32_t c) {
  return rex::GuestRef<SoundChannel>(base, gSoundChannels.addr + c * uint32_t(sizeof(SoundChannel)));
}
inline uint32_t StreamPlayer(uint8_t* base, uint32_t c) {
  return rex::GuestRead32(base, gSoundStreamPlayers.addr + 4 * c);
}
inline uint32_t StreamArea(uint32_t c) { return gSoundStreamAreas.addr + c * kSoundStreamAreaStride; }
inline uint32_t EffectArea(uint32_t i) { return gSoundEffectAreas.addr + i * kSoundEffectAreaBytes; }

inline uint32_t VarAddr(uint8_t* base, uint32_t n) { return rex::GuestRead32(base, gScriptVars) + 4 * n; }
inline int32_t Var(uint8_t* base, uint32_t n) { return int32_t(rex::GuestRead32(base, VarAddr(base, n))); }
inline void SetVar(uint8_t* base, uint32_t n, int32_t v) { rex::GuestWrite32(base, VarAddr(base, n), uint32_t(v)); }

// A double to a 32-bit integer toward zero, saturating as the console's conversion does.
inline int32_t TruncSaturate(double d) {
  if (std::isnan(d)) return INT32_MIN;
  if (d >= 2147483648.0) return INT32_MAX;
  if (d <= -2147483649.0) return INT32_MIN;
  return int32_t(d);
}

// The middleware's player state to the game's channel code; `other` for a state outside 0-6
// (a missing player's 255).
inline uint32_t ChannelCode(int32_t player_state, uint32_t other) {
  static constexpr uint32_t kCodes[] = {kChannelStopped, kChannelPreparing, kChannelReady, kChannelPlaying,
                                        kChannelEnding,  kChannelFinished,  kChannelError};
  return player_state >= 0 && player_state <= 6 ? kCodes[player_state] : other;
}

}  // namespace quarn::sound
