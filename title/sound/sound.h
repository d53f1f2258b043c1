#pragma once
// What the game shell, the scene, the screens and the script call of the sound manager.
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"

namespace quarn::sound {

inline constexpr uint32_t kSoundStreamChannels = 5;  // channels 0-4, one stream player each
inline constexpr uint32_t kSoundChannelRecords = 7;  // records 5 and 6 have no channel
inline constexpr uint32_t kSoundEffectPlayerCount = 10;
inline constexpr uint32_t kSoundSpeakerCount = 6;
inline constexpr uint32_t kSoundVolumeFull = 128;  // the game's volume scale is 0-128
inline constexpr int32_t kSoundSilent = -960;      // middleware attenuation of silence, 0.1 dB
inline constexpr uint32_t kSoundLevelOne = 0x10000;
inline constexpr int32_t kSoundNotPositioned = INT32_MIN;  // channel X word: no position

// One sound channel. The script writes the request words (and the fade words); the rest is the
// sound manager's.
struct SoundChannel {
  be<int32_t> requested_sound;  // file number in the channel's directory; -1 asks for silence
  be<int32_t> requested_mode;
  be<int32_t> requested_run;  // 0: start with the output held
  be<int32_t> requested_restart;
  be<int32_t> current_sound;
  be<int32_t> current_mode;
  be<int32_t> current_run;
  be<int32_t> start_pending;
  be<int32_t> started;
  be<int32_t> active_sound;
  be<int32_t> stop_cleared;
  be<int32_t> active;
  be<int32_t> finished;
  be<int32_t> hold;
  be<int32_t> fading_in;
  be<int32_t> fade_in_step;  // 16.16 per frame
  be<int32_t> fading_out;
  be<int32_t> fade_out_step;  // 16.16 per frame
  be<int32_t> length_ticks;
  be<int32_t> time_base;  // samples per second
  be<int32_t> length_samples;
  be<int32_t> position_samples;
  be<int32_t> applied_volume;
  be<int32_t> target_level;    // game scale
  be<uint32_t> current_level;  // 16.16
  be<int32_t> spare0;
  be<uint32_t> speaker_factors[kSoundSpeakerCount];  // per mille, speakers 0, 4, 1, 2, 3, 5
  be<int32_t> positioned;
  be<int32_t> spare1;
};
static_assert(sizeof(SoundChannel) == 136);
static_assert(offsetof(SoundChannel, target_level) == 92 && offsetof(SoundChannel, speaker_factors) == 104);

// Game channel state codes.
enum SoundChannelCode : uint32_t {
  kChannelReady = 0,
  kChannelPlaying = 1,
  kChannelEnding = 2,
  kChannelFinished = 3,
  kChannelStopped = 4,
  kChannelError = 5,
  kChannelPreparing = 6,
  kChannelNone = 7,
  kChannelInvalid = 255,
};

}  // namespace quarn::sound

PPC_EXTERN_FUNC(SoundInit);        // start-up: audio engine, middleware, bank heads, players
PPC_EXTERN_FUNC(SoundUpdate);      // per frame, after the script
PPC_EXTERN_FUNC(SoundServerTick);  // per frame, after the present

// Start-up and players.
PPC_EXTERN_FUNC(SoundCreatePlayers);        // the five stream and ten effect players; resets the records
PPC_EXTERN_FUNC(SoundVolumeToAttenuation);  // (volume 0-128) -> attenuation 0-960 in 0.1 dB
PPC_EXTERN_FUNC(SoundSetEffectVolume);      // (volume): the current effect player
PPC_EXTERN_FUNC(SoundNextEffectPlayer);     // (ignored word): the next of the ten effect players

// Channels 0-4.
PPC_EXTERN_FUNC(SoundGetChannelState);      // (channel) -> SoundChannelCode
PPC_EXTERN_FUNC(SoundGetChannelTime);       // (channel, out length, out position, out time base)
PPC_EXTERN_FUNC(SoundStopChannel);          // (channel)
PPC_EXTERN_FUNC(SoundSetChannelParam);      // (channel, hold)
PPC_EXTERN_FUNC(SoundSetChannelVolume);     // (channel, volume 0-128)
PPC_EXTERN_FUNC(SoundRestartChannel);       // (channel, sound, mode): a new player started on the sound
PPC_EXTERN_FUNC(SoundGetStreamPairState);   // (0 or 1): channels 0 and 1
PPC_EXTERN_FUNC(SoundGetStreamPair2State);  // (0 or 1): channels 2 and 3
PPC_EXTERN_FUNC(SoundGetChannel4State);
PPC_EXTERN_FUNC(SoundGetStreamPairTime);         // (0 or 1, out length, out position, out time base)
PPC_EXTERN_FUNC(SoundGetStreamPair2Time);        // (0 or 1, out length, out position, out time base)
PPC_EXTERN_FUNC(SoundGetChannel4Time);           // (out length, out position, out time base)
PPC_EXTERN_FUNC(SoundGetStreamPair2Ticks);       // (0 or 1) -> length in 1/60 s
PPC_EXTERN_FUNC(SoundGetChannel4Ticks);          // () -> length in 1/60 s
PPC_EXTERN_FUNC(SoundGetChannel4Rate);           // () -> sampling rate
PPC_EXTERN_FUNC(SoundStopStreamPair);            // (0 or 1): stops the player, records untouched
PPC_EXTERN_FUNC(SoundSetStreamPair2Volume);      // (0 or 1, volume)
PPC_EXTERN_FUNC(SoundSetChannelSurroundLevels);  // (channel 0-2, volume)
PPC_EXTERN_FUNC(SoundSetChannelStereoLevels);    // (channel 0-2, volume)

// Per-frame update helpers.
PPC_EXTERN_FUNC(SoundComputeChannelLevels);  // (channel): speaker factors of a positioned channel 0-2
PPC_EXTERN_FUNC(SoundGetChannelLevel);       // (channel) -> voice level 0-3 of channel 2 or 3 now

// The file loader and decompressor calls of the other subsystems (more in loader.h).
PPC_EXTERN_FUNC(SoundLoadBankEntry);    // (bank, entry, buffer): starts the asynchronous read
PPC_EXTERN_FUNC(SoundPollLoad);         // () -> 1 reading, 0 finished or none pending, 2 failed
PPC_EXTERN_FUNC(SoundDecompressBegin);  // (source, destination)
PPC_EXTERN_FUNC(SoundDecompressStep);   // () -> 0 while data remains, 1 once the item is out (or failed)
PPC_EXTERN_FUNC(SoundLoadFile);         // (name, buffer): reads the whole file into the buffer
