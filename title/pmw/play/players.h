#pragma once
// The middleware's players (records, public calls, state machine, looping and play position) and
// the library's initialisation calls.
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"

namespace quarn::pmw {

inline constexpr uint32_t kPlayerCount = 32;
inline constexpr int kPlayerMaxChannels = 2;
inline constexpr uint32_t kPlayerChannelAreaBytes = 16576;  // ring of 16,384 bytes and its margin
inline constexpr uint32_t kPlayerChannelRingBytes = 16384;
inline constexpr uint32_t kPlayerChannelMargin = 192;
inline constexpr uint32_t kPlayerStreamMargin = 36;
inline constexpr uint32_t kPlayerNameBytes = 256;
inline constexpr int16_t kPanOwn = -128;  // the source's own pan

// Player states, as the sound manager reads them.
enum PmwPlayerState : int8_t {
  kPlayerStopped = 0,
  kPlayerPreparing = 1,
  kPlayerReady = 2,
  kPlayerPlaying = 3,
  kPlayerEnding = 4,
  kPlayerFinished = 5,
  kPlayerError = 6,
};

struct PmwPlayerHandle {
  uint8_t in_use;
  int8_t state;
  int8_t channel_count;
  uint8_t pad0;
  be<uint32_t> source;
  be<uint32_t> stream;
  be<uint32_t> voice_slot;
  be<uint32_t> stream_ring;
  be<uint32_t> input_ring;
  be<uint32_t> channel_rings[kPlayerMaxChannels];
  be<uint32_t> stream_buffer;
  be<int32_t> stream_buffer_size;
  be<int32_t> stream_margin;
  be<uint32_t> channel_areas;
  be<int32_t> channel_ring_samples;
  be<int32_t> channel_area_samples;
  be<int32_t> ticks_per_second;
  be<int16_t> buffer_sectors;
  be<int16_t> fill_sectors;
  be<int16_t> volume;
  be<int16_t> pans[kPlayerMaxChannels];
  uint8_t pad1[2];
  be<int32_t> decode_quantum;
  be<int32_t> loop_tail;
  uint8_t loop_switch;
  uint8_t use_source_levels;
  uint8_t chain_flag;
  uint8_t setup_pending;
  be<uint32_t> name_area;
  be<uint32_t> start_words[4];  // name area, open word, start sector, sector count
  be<uint32_t> loop_off_boundary;
  be<uint32_t> source_stream;
};
static_assert(sizeof(PmwPlayerHandle) == 112 && offsetof(PmwPlayerHandle, buffer_sectors) == 60 &&
              offsetof(PmwPlayerHandle, loop_switch) == 80 && offsetof(PmwPlayerHandle, start_words) == 88);

// The player module's words: the tick rate players copy at creation, its unread twin, two words
// that only initialisation clears, and the step in progress.
struct PmwPlayerModule {
  be<int32_t> ticks_per_second;
  be<int32_t> ticks_copy;
  be<uint32_t> cleared[2];
  be<int32_t> phase;
};

// The library's set-once words.
struct PmwLibraryInit {
  be<int32_t> init_count;
  be<uint32_t> threads_flag;
  be<uint32_t> output_flag;
  be<int32_t> thread_mode;
};

}  // namespace quarn::pmw

// Player API.
PPC_EXTERN_FUNC(PmwPlayerCreate);           // (channel count, work area, size) -> handle or 0
PPC_EXTERN_FUNC(PmwPlayerDestroy);          // (handle)
PPC_EXTERN_FUNC(PmwPlayerStartSource);      // (handle, directory id, file number)
PPC_EXTERN_FUNC(PmwPlayerStop);             // (handle)
PPC_EXTERN_FUNC(PmwPlayerGetState);         // (handle) -> state, -1 for null
PPC_EXTERN_FUNC(PmwPlayerGetTime);          // (handle, out position, out rate)
PPC_EXTERN_FUNC(PmwPlayerGetSampleCount);   // (handle) -> count, 0 before the header, -1 for null
PPC_EXTERN_FUNC(PmwPlayerGetSampleRate);    // (handle) -> rate
PPC_EXTERN_FUNC(PmwPlayerGetChannelCount);  // (handle) -> channels
PPC_EXTERN_FUNC(PmwPlayerSetVolume);        // (handle, 0.1 dB)
PPC_EXTERN_FUNC(PmwPlayerSetPan);           // (handle, channel, pan)
PPC_EXTERN_FUNC(PmwPlayerSetOutputLevel);   // (handle, channel, speaker, 0.1 dB)
PPC_EXTERN_FUNC(PmwPlayerSetOutputParam);   // (handle, pause flag)
PPC_EXTERN_FUNC(PmwPlayerSetOutputValue);   // (handle, coarse pitch, fine pitch)
PPC_EXTERN_FUNC(PmwPlayerGetOutputValue);   // (handle, out coarse, out fine)
PPC_EXTERN_FUNC(PmwPlayerSetFlag);          // (handle, chain flag)
PPC_EXTERN_FUNC(PmwPlayerSetSource);        // (handle, loop switch)
PPC_EXTERN_FUNC(PmwPlayersExecute);         // one player module step
PPC_EXTERN_FUNC(PmwSetVoiceFlags);          // (voice option word) -> 0
PPC_EXTERN_FUNC(PmwSetGlobalWord);          // (ticks per second)
PPC_EXTERN_FUNC(PmwPlayerRelease);
PPC_EXTERN_FUNC(PmwPlayerStopCore);
PPC_EXTERN_FUNC(PmwPlayerHalt);
PPC_EXTERN_FUNC(PmwPlayerPanCore);
PPC_EXTERN_FUNC(PmwPlayerModuleStep);

// Player state machine.
PPC_EXTERN_FUNC(PmwPlayerServer);
PPC_EXTERN_FUNC(PmwPlayerStatePreparing);
PPC_EXTERN_FUNC(PmwPlayerStateReady);
PPC_EXTERN_FUNC(PmwPlayerStatePlaying);
PPC_EXTERN_FUNC(PmwPlayerStateEnding);
PPC_EXTERN_FUNC(PmwPlayerCheckEnd);
PPC_EXTERN_FUNC(PmwPlayerCheckError);
PPC_EXTERN_FUNC(PmwPlayerSetupStream);  // (player, name, open word, start sector, sector count)
PPC_EXTERN_FUNC(PmwPlayerArmSource);    // (player, ring)
PPC_EXTERN_FUNC(PmwPlayerApplyPans);

// Looping, end callbacks and play position.
PPC_EXTERN_FUNC(PmwPlayerStreamEndCallback);
PPC_EXTERN_FUNC(PmwPlayerLoopStartCallback);
PPC_EXTERN_FUNC(PmwPlayerLoopEndCallback);
PPC_EXTERN_FUNC(PmwPlayerDataEndCallback);
PPC_EXTERN_FUNC(PmwPlayerTimeCore);       // (player, out position, out rate)
PPC_EXTERN_FUNC(PmwPlayerTimeFromState);  // (player, out position, out rate)

// Library initialisation (PmwInitFileSystem is in streams.h).
PPC_EXTERN_FUNC(PmwInitLibrary);
PPC_EXTERN_FUNC(PmwInitThreads);      // (mode, PmwThreadParams or 0) -> 1, or 0 when refused
PPC_EXTERN_FUNC(PmwStartThreads);     // (PmwThreadParams or 0)
PPC_EXTERN_FUNC(PmwInitAudioOutput);  // (engine, mastering voice) -> output init result, -1 repeated
PPC_EXTERN_FUNC(PmwShowDiscError);    // (user index)
PPC_EXTERN_FUNC(PmwServePlayers);
PPC_EXTERN_FUNC(PmwInitIdentText);
