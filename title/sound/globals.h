#pragma once
// Title globals of the sound manager: guest address and size of each. Those without a given
// address live in its shares of the statics: start-up, players and the per-frame update from
// 0x83780000, the players' work areas from 0x83900000.
#include <cstdint>

#include "rex/core/guest.h"

inline constexpr uint32_t kSoundStreamAreaBytes = 360932;
inline constexpr uint32_t kSoundStreamAreaStride = 0x58200;  // keeps every area 64-aligned
// A two-channel player's layout (two channel areas, ring margin, name area) and nothing more:
// the effect players never play, so they need no stream buffer.
inline constexpr uint32_t kSoundEffectAreaBytes = 2 * 16576 + 292 + 28;  // 33,472: a multiple of 64

// clang-format off
#define QUARN_SOUND_GLOBALS(X) \
  X(gSoundChannels, 0x828066C0, 7 * 136) /* seven SoundChannel records; record 2 at 0x828067D0, record 4 at 0x828068E0 */ \
  X(gSoundEngine, 0x83780000, 4)          /* the audio engine */ \
  X(gSoundMasteringVoice, 0x83780004, 4)  /* its mastering voice */ \
  X(gSoundStreamPlayers, 0x83780010, 20)  /* player handles of channels 0-4 */ \
  X(gSoundEffectPlayers, 0x83780030, 40)  /* the ten effect players */ \
  X(gSoundEffectNext, 0x83780058, 4)      /* index 0-9 of the current effect player */ \
  X(gSoundVoiceActive, 0x8378005C, 4)     /* active word of the watched voice channel */ \
  X(gSoundVolumeLaw, 0x83780100, 16)      /* image data: base, then exponent scale (doubles) */ \
  X(gSoundVoiceChannelSelect, 0x83780110, 4) /* image data: non-zero watches channel 3, else 2 */ \
  X(gSoundMusicDimMode, 0x83780114, 4)    /* image data: non-zero dims the music while no voice ducks it */ \
  X(gSoundStreamAreas, 0x83900000, 5 * kSoundStreamAreaStride) /* work areas of the stream players */ \
  X(gSoundEffectAreas, 0x83AC0000, 10 * kSoundEffectAreaBytes) /* work areas of the effect players */
// clang-format on

QUARN_SOUND_GLOBALS(QUARN_DECLARE_GLOBAL)

static_assert(gSoundChannels.addr + 4 * 136 == 0x828068E0);  // record 4, where the title reads it
static_assert(kSoundEffectAreaBytes % 64 == 0 && gSoundEffectAreas.addr % 64 == 0);
static_assert(gSoundStreamAreas.addr + 5 * kSoundStreamAreaStride <= gSoundEffectAreas.addr);
