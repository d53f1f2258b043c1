#pragma once
// The XAudio2 subset that the title calls: the engine, its mastering voice and source voices.
//
// Every engine and voice is a guest object whose first word is the guest address of its
// interface table; each table entry is the guest address of a registered guest function. The
// title reaches the methods only through these tables:
//
//   uint32_t table = rex::GuestRead32(base, object);
//   uint32_t fn = rex::GuestRead32(base, table + 4 * slot);
//   rex::CallIndirect(ctx, base, fn, object, args...);
//
// (rex::audio::MethodAddress does the two reads.) Arguments follow the guest convention: the
// object in r3, then integers in r4.., a float in f1 that also uses up its integer position.
//
// Engine table (IXAudio2):
//   0 CreateSourceVoice(engine, out voice, WAVEFORMATEX*, flags, float max ratio,
//                       callback (must be 0), XAUDIO2_VOICE_SENDS* or 0, effect chain (ignored))
//   1 CreateMasteringVoice(engine, out voice, input channels (0: device's), sample rate
//                          (0: 48,000), flags, device index, effect chain (ignored))
//   2 CommitChanges(engine, operation set)   (kCommitAll applies every set)
//
// Voice table (mastering voices have entries 0-3; source voices all of them):
//   0 GetVoiceDetails(voice, XAUDIO2_VOICE_DETAILS* out)
//   1 SetVolume(voice, float volume, operation set)
//   2 SetOutputMatrix(voice, destination voice or 0, source channels, destination channels,
//                     const float* matrix (destination-major: [d * source channels + s]),
//                     operation set)
//   3 DestroyVoice(voice)
//   4 Start(voice, flags, operation set)
//   5 Stop(voice, flags (0 or kPlayTails), operation set)
//   6 SubmitSourceBuffer(voice, XAUDIO2_BUFFER*, second buffer (ignored))
//   7 FlushSourceBuffers(voice)
//   8 GetState(voice, XAUDIO2_VOICE_STATE* out)
//   9 SetFrequencyRatio(voice, float ratio, operation set)
//
// Results are HRESULTs: 0 on success, kInvalidCall for a bad argument or object.
// Operation set 0 applies a change at once; any other set holds Start, Stop, SetVolume,
// SetOutputMatrix and SetFrequencyRatio until CommitChanges of that set on the voice's engine.
//
// Sample data: PCM, 16-bit signed, 1 or 2 channels interleaved, BIG-ENDIAN (the guest's byte
// order: the middleware's decoders store their 16-bit samples with guest stores).
//
// Playback: a source voice sends to its engine's mastering voice unless a send list says
// otherwise; its default matrix plays stereo straight through and mono on both channels. At
// most kMaxQueuedBuffers buffers are queued; a buffer leaves the queue (BuffersQueued falls)
// once its last frame has been taken, and the guest may then reuse its memory. SamplesPlayed
// counts the source frames taken since the voice was created; it does not restart at an end
// of stream. An end-of-stream buffer plays like any other; the voice then stays started and
// silent. FlushSourceBuffers drops every queued buffer except, on a started voice, the one
// being played. Play tails (Stop flag 0x20) stops like a plain stop: there are no effects.
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"

namespace rex::audio {

namespace engine_slot {
constexpr uint32_t kCreateSourceVoice = 0;
constexpr uint32_t kCreateMasteringVoice = 1;
constexpr uint32_t kCommitChanges = 2;
constexpr uint32_t kCount = 3;
}  // namespace engine_slot

namespace voice_slot {
constexpr uint32_t kGetVoiceDetails = 0;
constexpr uint32_t kSetVolume = 1;
constexpr uint32_t kSetOutputMatrix = 2;
constexpr uint32_t kDestroyVoice = 3;
constexpr uint32_t kMasteringCount = 4;
constexpr uint32_t kStart = 4;
constexpr uint32_t kStop = 5;
constexpr uint32_t kSubmitSourceBuffer = 6;
constexpr uint32_t kFlushSourceBuffers = 7;
constexpr uint32_t kGetState = 8;
constexpr uint32_t kSetFrequencyRatio = 9;
constexpr uint32_t kSourceCount = 10;
}  // namespace voice_slot

// The guest address of method `slot` of a guest object.
inline uint32_t MethodAddress(uint8_t* base, uint32_t object, uint32_t slot) {
  return GuestRead32(base, GuestRead32(base, object) + 4 * slot);
}

constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalidCall = 0x88960001;
constexpr uint32_t kOutOfMemory = 0x8007000E;

constexpr uint32_t kCommitNow = 0;
constexpr uint32_t kCommitAll = 0xFFFFFFFF;
constexpr uint32_t kPlayTails = 0x20;
constexpr uint32_t kEndOfStream = 0x40;
constexpr uint32_t kVoiceMusic = 0x10;
constexpr uint32_t kMaxQueuedBuffers = 64;
constexpr uint32_t kMixRate = 48000;
constexpr float kDefaultFrequencyRatio = 2.0f;
constexpr float kMaxFrequencyRatio = 1024.0f;
constexpr float kMinFrequencyRatio = 1.0f / 1024.0f;

// Guest records (big-endian).
struct WaveFormatEx {
  be<uint16_t> format_tag;  // 1 = PCM
  be<uint16_t> channels;
  be<uint32_t> samples_per_sec;
  be<uint32_t> avg_bytes_per_sec;
  be<uint16_t> block_align;
  be<uint16_t> bits_per_sample;
  be<uint16_t> size;
};
static_assert(sizeof(WaveFormatEx) == 20 && offsetof(WaveFormatEx, size) == 16);

struct XAudio2Buffer {
  be<uint32_t> flags;
  be<uint32_t> audio_bytes;
  be<uint32_t> audio_data;  // guest address
  be<uint32_t> play_begin;
  be<uint32_t> play_length;
  be<uint32_t> loop_begin;
  be<uint32_t> loop_length;
  be<uint32_t> loop_count;
  be<uint32_t> context;
};
static_assert(sizeof(XAudio2Buffer) == 36);

struct XAudio2VoiceState {
  be<uint32_t> current_buffer_context;
  be<uint32_t> buffers_queued;
  be<uint64_t> samples_played;
};
static_assert(sizeof(XAudio2VoiceState) == 16 && offsetof(XAudio2VoiceState, samples_played) == 8);

struct XAudio2VoiceDetails {
  be<uint32_t> creation_flags;
  be<uint32_t> input_channels;
  be<uint32_t> input_sample_rate;
};
static_assert(sizeof(XAudio2VoiceDetails) == 12);

struct XAudio2VoiceSends {
  be<uint32_t> output_count;
  be<uint32_t> output_voices;  // guest address of an array of voice addresses
};
static_assert(sizeof(XAudio2VoiceSends) == 8);

}  // namespace rex::audio

// XAudio2Create(out engine, flags, processor): creates an engine object.
PPC_EXTERN_FUNC(XAudio2Create);
PPC_EXTERN_FUNC(XAudio2Engine_CreateSourceVoice);
PPC_EXTERN_FUNC(XAudio2Engine_CreateMasteringVoice);
PPC_EXTERN_FUNC(XAudio2Engine_CommitChanges);
PPC_EXTERN_FUNC(XAudio2Voice_GetVoiceDetails);
PPC_EXTERN_FUNC(XAudio2Voice_SetVolume);
PPC_EXTERN_FUNC(XAudio2Voice_SetOutputMatrix);
PPC_EXTERN_FUNC(XAudio2Voice_DestroyVoice);
PPC_EXTERN_FUNC(XAudio2SourceVoice_Start);
PPC_EXTERN_FUNC(XAudio2SourceVoice_Stop);
PPC_EXTERN_FUNC(XAudio2SourceVoice_SubmitSourceBuffer);
PPC_EXTERN_FUNC(XAudio2SourceVoice_FlushSourceBuffers);
PPC_EXTERN_FUNC(XAudio2SourceVoice_GetState);
PPC_EXTERN_FUNC(XAudio2SourceVoice_SetFrequencyRatio);
