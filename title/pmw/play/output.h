/*
 * Lays out the guest-memory records of the output module and declares its guest-callable routines.
 * One PmwOutput holds the engine, lock and allocator hooks that all voices share. A PmwVoiceSlot
 * keeps the settings a player asks for and refers to a PmwVoiceObject, which carries the samples,
 * the engine voice and the routines that drive it. The engine and mastering voice must be set
 * before a voice is created, and PmwOutputInit must make the lock before any routine that takes
 * it.
 */
#pragma once
// The middleware's output module: the bridge to the audio engine, its voice objects (each with a
// source voice and a sample ring), the voice slots that players hold, and the level, pan and
// pitch maths.
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"

namespace quarn::pmw {

struct PmwOutput {
  be<int32_t> init_count;
  be<uint32_t> engine;
  be<uint32_t> voice_flags;  // creation flags of every new source voice
  be<uint32_t> mastering;
  be<uint32_t> lock;
  be<uint32_t> heap;
  be<int32_t> channel_mode;  // 1 mono, 2 stereo, else as the output voice
  // When set, each hook is called with its user word first, then the size or the block. At 0 the
  // process heap is used instead.
  be<uint32_t> alloc_hook;
  be<uint32_t> alloc_user;
  be<uint32_t> free_hook;
  be<uint32_t> free_user;
  uint8_t lock_area[32];
};
// Eleven 4-byte words and the 32-byte lock area: 44 + 32 = 76. Guest code shares this layout, so
// fields cannot be moved or resized.
static_assert(sizeof(PmwOutput) == 76);

inline constexpr int kPmwRingBlocks = 64;
inline constexpr int kPmwBlockFrames = 512;
// A frame is two 16-bit samples, 4 bytes, so a block is 4 x 512 = 2048 bytes.
inline constexpr int kPmwBlockBytes = 4 * kPmwBlockFrames;
inline constexpr int kPmwMaxQueued = 64;
inline constexpr int kPmwVoiceOutputs = 8;
inline constexpr int kPmwSpeakers = 6;

// Voice states.
enum PmwVoiceState : int32_t { kVoiceStopped = 0, kVoiceStarting = 1, kVoicePlaying = 2, kVoiceFinished = 3 };

struct PmwVoiceObject {
  be<uint32_t> valid;
  be<int32_t> state;
  // 64 blocks of 2048 bytes are 131072 bytes, or 32768 frames: about 0.68 s at 48000. This ring
  // makes up nearly the whole object.
  uint8_t sample_ring[kPmwRingBlocks][kPmwBlockBytes];  // stereo frames, engine byte order
  be<uint32_t> engine_voice;                            // null: a clock-driven voice
  be<uint32_t> output_voices[kPmwVoiceOutputs];
  be<int32_t> output_count;
  be<uint32_t> started;
  be<uint32_t> end_submitted;
  be<int32_t> applied_rate;
  be<float> applied_factor;
  be<uint32_t> bits_per_sample;
  // Moves blocks_submitted from offset 131140 to 131144, a multiple of 8, as its 64-bit value
  // needs.
  uint8_t pad0[4];
  be<int64_t> blocks_submitted;
  be<int64_t> block_limit;
  be<uint32_t> input_rings[2];
  be<int32_t> input_channels;
  be<int32_t> input_cap;
  be<int32_t> frames_per_block;
  be<float> volume_level;
  be<int32_t> requested_rate;
  be<float> requested_factor;
  be<uint64_t> position_base;
  be<float> speaker_levels[2][kPmwSpeakers];
  be<float> stereo_levels[2][2];
  be<float> mono_levels[2];
  be<uint32_t> paused;
  be<uint32_t> end_of_input;
  be<int64_t> counter_frequency;
  be<int64_t> last_counter;
  be<int64_t> clock_samples;
  // Guest addresses of the four routines, each called with the voice's address. They are 0 until
  // creation installs them, after the engine voice exists.
  be<uint32_t> halt_routine;
  be<uint32_t> start_routine;
  be<uint32_t> run_routine;
  be<uint32_t> finished_routine;
};
static_assert(offsetof(PmwVoiceObject, sample_ring) == 8 && offsetof(PmwVoiceObject, blocks_submitted) % 8 == 0);
static_assert(sizeof(PmwVoiceObject) == 131320);

inline constexpr int kPmwVoiceSlots = 32;

struct PmwVoiceSlot {
  be<uint32_t> in_use;
  be<int32_t> input_channels;
  // The floor of -96 dB is -960 here.
  be<int32_t> volume;  // 0.1 dB
  // 1250 is 12 semitones and 50 cents: 2 ^ (12/12 + 50/1200), a factor of about 2.06.
  be<int32_t> pitch;   // coarse x 100 + fine
  be<int32_t> pan[2];
  be<uint32_t> input_rings[2];
  be<uint32_t> voice;
  be<uint32_t> explicit_levels;
};
// SlotAddr steps through the slot array by this size, so slot 3 starts 120 bytes in.
static_assert(sizeof(PmwVoiceSlot) == 40);

}  // namespace quarn::pmw

PPC_EXTERN_FUNC(PmwNullServer);

// Module and voice objects.
PPC_EXTERN_FUNC(PmwOutputSetEngine);
PPC_EXTERN_FUNC(PmwOutputSetMasteringVoice);
PPC_EXTERN_FUNC(PmwOutputInit);
PPC_EXTERN_FUNC(PmwOutputVoiceCreate);
// Takes the output lock around the plain version, which takes none itself. The start and stop
// cores take the lock on their own.
PPC_EXTERN_FUNC(PmwOutputVoiceCreateLocked);
PPC_EXTERN_FUNC(PmwOutputVoiceFree);
PPC_EXTERN_FUNC(PmwOutputVoiceFreeLocked);
PPC_EXTERN_FUNC(PmwOutputVoiceStartCore);
PPC_EXTERN_FUNC(PmwOutputVoiceStopCore);
PPC_EXTERN_FUNC(PmwVoiceEngineHalt);
PPC_EXTERN_FUNC(PmwOutputCommit);

// Voice routines and refill.
PPC_EXTERN_FUNC(PmwOutputVoiceApply);
PPC_EXTERN_FUNC(PmwVoiceStep);
PPC_EXTERN_FUNC(PmwVoiceReadableBytes);
PPC_EXTERN_FUNC(PmwVoiceApplyRate);
PPC_EXTERN_FUNC(PmwVoiceSubmitInput);
PPC_EXTERN_FUNC(PmwVoiceFillBlock);
PPC_EXTERN_FUNC(PmwVoiceSubmitEnd);
PPC_EXTERN_FUNC(PmwVoiceDiscardInput);
PPC_EXTERN_FUNC(PmwVoiceEngineStart);
PPC_EXTERN_FUNC(PmwVoiceEngineRun);
PPC_EXTERN_FUNC(PmwVoiceClockStart);
PPC_EXTERN_FUNC(PmwVoiceClockRun);

// Voice operations.
PPC_EXTERN_FUNC(PmwVoicePause);
PPC_EXTERN_FUNC(PmwVoiceResume);
PPC_EXTERN_FUNC(PmwVoiceEndInput);
PPC_EXTERN_FUNC(PmwVoiceGetState);
PPC_EXTERN_FUNC(PmwVoiceGetRate);
PPC_EXTERN_FUNC(PmwVoiceGetPosition);
PPC_EXTERN_FUNC(PmwVoiceSetRate);
PPC_EXTERN_FUNC(PmwVoiceSetFactor);
PPC_EXTERN_FUNC(PmwVoiceSetChannels);
PPC_EXTERN_FUNC(PmwVoiceAttachInput);

// Voice slots.
PPC_EXTERN_FUNC(PmwOutputReset);
PPC_EXTERN_FUNC(PmwOutputAllocVoice);
PPC_EXTERN_FUNC(PmwOutputVoiceRelease);
PPC_EXTERN_FUNC(PmwOutputVoiceStop);
PPC_EXTERN_FUNC(PmwOutputVoiceStopIf);
PPC_EXTERN_FUNC(PmwOutputVoiceRun);
PPC_EXTERN_FUNC(PmwOutputVoiceQuery);
PPC_EXTERN_FUNC(PmwOutputVoiceReadable);
PPC_EXTERN_FUNC(PmwOutputVoiceLimit);
PPC_EXTERN_FUNC(PmwOutputVoiceIsPlaying);
PPC_EXTERN_FUNC(PmwOutputVoiceSetChannels);
PPC_EXTERN_FUNC(PmwOutputVoiceSetRate);
PPC_EXTERN_FUNC(PmwOutputVoiceEndInput);
PPC_EXTERN_FUNC(PmwOutputVoiceSetParam);
PPC_EXTERN_FUNC(PmwOutputVoiceGetValue);
PPC_EXTERN_FUNC(PmwOutputVoiceSetValue);
PPC_EXTERN_FUNC(PmwOutputSetVolume);
PPC_EXTERN_FUNC(PmwOutputVoiceSetPan);
PPC_EXTERN_FUNC(PmwOutputVoiceSetLevel);

// Level, pan and pitch maths.
PPC_EXTERN_FUNC(PmwVoiceSetLevelDb);
PPC_EXTERN_FUNC(PmwVoiceSetVolumeDb);
PPC_EXTERN_FUNC(PmwVoiceMixStereo);
PPC_EXTERN_FUNC(PmwVoiceMixMono);
// Creation calls this before valid is set, so it must accept a voice that ValidVoice would still
// refuse.
PPC_EXTERN_FUNC(PmwVoiceApplyMatrix);
