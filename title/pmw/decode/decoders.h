/*
 * Lays out the guest-memory records that the decoder routines share and declares those routines.
 * PmwParseHeader fills a PmwDecoderInfo from a file's head, PmwDecoderSetInput attaches input, and
 * a decode run then takes run_state from 1 through 2 to 3. History, key and coefficients live
 * apart from it, in the PmwCodecState that the record's codec field leads to. Routines hand each
 * other the guest addresses of single fields, so order, width and byte order of the members must
 * stay as they are.
 */
#pragma once
// The middleware's decoder records, the own sound format's header and block decoder, the PCM
// container parsers and converters and the identification of a sound file's head.
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"

namespace quarn::pmw {

// Decoder kinds.
enum PmwDecoderKind : int16_t {
  // A zeroed record has this kind. PmwDecoderSetInput counts its input in blocks and that of the
  // other kinds in sample frames.
  kPmwKindOwn = 0,
  kPmwKindChunked = 1,
  kPmwKindTagged = 2,
  kPmwKindAiff = 3,
  kPmwKindAu = 4,
  // Set by PmwParseOwnHeader for an own-format header whose encoding, read as a signed byte, is
  // above 4.
  kPmwKindPlugin = 10,
};

inline constexpr int kPmwDecoderPoolSize = 32;

// Header fields are filled by the parse, which then copies the layout into the work_ fields. The
// own-format run reads those copies, so a later change to ring, channels or block size has no
// effect on it until the copies are made again.
struct PmwDecoderInfo {
  be<uint16_t> in_use;
  be<uint16_t> header_known;
  // 0 is idle, 1 started, 2 running and 3 finished, waiting for PmwDecoderFinish.
  be<int32_t> run_state;
  be<uint32_t> codec;
  uint8_t encoding;
  uint8_t bits;
  uint8_t channels;
  uint8_t block_size;
  // The own format derives this from block size and bits: (18 * 8 - 16) / 4 = 32.
  be<int32_t> samples_per_block;
  be<int32_t> rate;
  be<int32_t> samples;
  be<uint16_t> frequency;
  uint8_t pad0[2];
  be<int32_t> range0;
  // The header's range1 and range values are stored only when this is 1.
  be<uint16_t> range_present;
  be<uint16_t> range1;
  be<int32_t> range[4];  // range values 2 to 5
  be<int32_t> owner;
  // The first channel's region starts here and the second one's region_length samples further on.
  be<uint32_t> ring;
  // Samples per channel before the output wraps. A region must be longer than this, because the
  // last block of a run may cross the capacity before the excess is moved to the start.
  be<int32_t> ring_capacity;
  be<int32_t> region_length;
  be<uint32_t> input;
  // In units of PmwDecoderSetInput: for the own format a stereo pair of blocks counts as 2.
  be<int32_t> input_amount;
  be<int32_t> work_channels;
  be<int32_t> work_block_size;
  be<int32_t> work_samples_per_block;
  be<uint32_t> work_ring;
  be<int32_t> work_capacity;
  be<int32_t> work_region_length;
  // Counted in samples, so byte addresses use twice this value.
  be<int32_t> fill_position;
  be<int32_t> free_room;
  // Samples per channel up to the end of the file.
  be<int32_t> samples_left;
  be<uint32_t> query_callback;
  be<uint32_t> query_context;
  be<uint32_t> advance_callback;
  be<uint32_t> advance_context;
  be<int32_t> samples_delivered;
  be<int32_t> fill_count;
  // Per channel, without the padding that follows the last sample of the file.
  be<int32_t> samples_produced;
  // Covers all channels: 5 stereo pairs of 18-byte blocks give 180.
  be<int32_t> bytes_consumed;
  be<int16_t> kind;
  be<uint16_t> raw_kind;
  be<uint16_t> sub_format;
  // Three zeros mean that no key is set; PmwOwnKeyParams then copies the default key in here.
  be<uint16_t> fixed_key[3];
  be<uint16_t> saved_key[3];
  // Grouped by age and then by channel, unlike history in PmwCodecState, so the two cannot be
  // copied onto each other as one piece.
  be<int16_t> saved_history[4];  // recent ch0, recent ch1, before ch0, before ch1
  uint8_t pad1[2];
  be<uint32_t> plugin_context;
  be<int32_t> plugin_amount;
  be<int32_t> plugin_blocks;
  be<int32_t> info_word;
  uint8_t info_bytes[16];
  be<uint16_t> own_volume;
  be<uint16_t> own_pan[2];
  uint8_t pad2[2];
  be<int32_t> hook_consumed;
  be<uint32_t> decode_hook;
  be<uint32_t> decode_hook_word;
};
// A failure here means that a member was moved or resized, which would shift the fields that guest
// addresses point to.
static_assert(sizeof(PmwDecoderInfo) == 228);
static_assert(offsetof(PmwDecoderInfo, kind) == 148 && offsetof(PmwDecoderInfo, plugin_context) == 176);

// What the block decoder carries from one run to the next. A run goes from state 1 through 2 to 3
// and must be acknowledged before the next one starts.
struct PmwCodecState {
  be<int32_t> in_use;
  be<int32_t> index;
  be<int32_t> run_state;
  // Counts single-channel blocks, as block_count does, so a stereo pair adds 2.
  be<int32_t> blocks_done;
  be<int32_t> channel_mode;
  be<uint32_t> input;
  be<int32_t> block_count;
  be<uint32_t> output[2];
  be<int16_t> history[4];  // ch0 recent, ch0 before, ch1 recent, ch1 before
  be<int16_t> coef1;
  be<int16_t> coef2;
  // Advances once for each scale taken. Skipping or repeating a block would therefore spoil the
  // scales of the blocks after it.
  be<uint16_t> key_state;
  be<uint16_t> key_multiplier;
  be<uint16_t> key_increment;
  uint8_t pad[2];
};
static_assert(sizeof(PmwCodecState) == 56);

struct PmwKeyStateGlobal {
  be<uint16_t> default_key[3];
  uint8_t pad[2];
  be<int32_t> use_count;
  // Called with the plug-in context and a block of key values when a plug-in header is parsed; 0
  // means no hook.
  be<uint32_t> setup_hook;
  // A non-zero value lets PmwParseOwnHeader accept a header at an odd address.
  be<uint32_t> option_word;
};
static_assert(sizeof(PmwKeyStateGlobal) == 20);

struct PmwPluginHooks {
  be<uint32_t> word;
  be<uint32_t> amount;
  be<uint32_t> end;
  be<uint32_t> decode;
};

// Prediction constants as laid in the image.
struct PmwCoefConstants {
  be<float> k1;
  // Keeps the double that follows at offset 8.
  uint8_t pad[4];
  be<double> k2;
  be<float> k3;
  be<float> k4;
  be<float> k5;
  uint8_t pad2[4];
};
static_assert(sizeof(PmwCoefConstants) == 32);

// Heads the header stage reads at most before it gives up on a file.
inline constexpr int32_t kPmwHeadLimit = 51200;

}  // namespace quarn::pmw

// Decoder records.
PPC_EXTERN_FUNC(PmwSourceReadHeader);
PPC_EXTERN_FUNC(PmwDecoderInfoRelease);
PPC_EXTERN_FUNC(PmwDecoderQuery);
PPC_EXTERN_FUNC(PmwDecoderAdvance);
PPC_EXTERN_FUNC(PmwCodecPoolReset);
PPC_EXTERN_FUNC(PmwCodecStateCreate);
PPC_EXTERN_FUNC(PmwCodecStateRelease);
PPC_EXTERN_FUNC(PmwCodecSetHistory);
PPC_EXTERN_FUNC(PmwCodecGetHistory);
PPC_EXTERN_FUNC(PmwCodecSetKey);
PPC_EXTERN_FUNC(PmwCodecGetKey);
PPC_EXTERN_FUNC(PmwCodecGetState);
PPC_EXTERN_FUNC(PmwCodecSetupMono);
PPC_EXTERN_FUNC(PmwCodecSetupStereo);
PPC_EXTERN_FUNC(PmwCodecStart);
PPC_EXTERN_FUNC(PmwCodecReset);
PPC_EXTERN_FUNC(PmwCodecAcknowledge);

// Decoder routines and plug-in hooks.
PPC_EXTERN_FUNC(PmwDecoderModuleReset);
PPC_EXTERN_FUNC(PmwSourceGetOptionWord);
PPC_EXTERN_FUNC(PmwDecoderSetQueryHook);
PPC_EXTERN_FUNC(PmwDecoderSetRawStream);
PPC_EXTERN_FUNC(PmwDecoderSetInput);
PPC_EXTERN_FUNC(PmwDecoderStart);
PPC_EXTERN_FUNC(PmwDecoderReset);
PPC_EXTERN_FUNC(PmwDecoderFinish);
PPC_EXTERN_FUNC(PmwDecoderSaveCodec);
PPC_EXTERN_FUNC(PmwDecoderRestoreCodec);
PPC_EXTERN_FUNC(PmwDecoderGetRunState);
PPC_EXTERN_FUNC(PmwDecoderGetBits);
PPC_EXTERN_FUNC(PmwDecoderGetChannels);
PPC_EXTERN_FUNC(PmwDecoderGetBlockSamples);
PPC_EXTERN_FUNC(PmwDecoderGetRate);
PPC_EXTERN_FUNC(PmwDecoderGetSampleCount);
PPC_EXTERN_FUNC(PmwDecoderGetInfoWord);
PPC_EXTERN_FUNC(PmwDecoderGetOutputBuffer);
PPC_EXTERN_FUNC(PmwDecoderGetKind);
PPC_EXTERN_FUNC(PmwDecoderGetBytesConsumed);
PPC_EXTERN_FUNC(PmwDecoderGetSamplesProduced);
PPC_EXTERN_FUNC(PmwDecoderGetInfoChunkWord);
PPC_EXTERN_FUNC(PmwDecoderGetOwnVolume);
PPC_EXTERN_FUNC(PmwDecoderGetOwnPan);
PPC_EXTERN_FUNC(PmwPluginSetWord);
PPC_EXTERN_FUNC(PmwPluginSetAmount);
PPC_EXTERN_FUNC(PmwPluginEnd);
PPC_EXTERN_FUNC(PmwPluginDecode);
PPC_EXTERN_FUNC(PmwSourceLock);
PPC_EXTERN_FUNC(PmwSourceUnlock);

// Own-format header.
PPC_EXTERN_FUNC(PmwOwnHeaderRead);
PPC_EXTERN_FUNC(PmwOwnHeaderFrequency);
PPC_EXTERN_FUNC(PmwOwnHeaderVersion);
PPC_EXTERN_FUNC(PmwOwnHeaderExtra);
PPC_EXTERN_FUNC(PmwOwnHeaderRange);
PPC_EXTERN_FUNC(PmwSourceParseAinf);
PPC_EXTERN_FUNC(PmwOwnTrailerRead);
PPC_EXTERN_FUNC(PmwOwnFindHeader);
PPC_EXTERN_FUNC(PmwComputeCoefficients);
PPC_EXTERN_FUNC(PmwPredictCoefficients);
PPC_EXTERN_FUNC(PmwKeyDerive);
PPC_EXTERN_FUNC(PmwOwnKeyParams);
PPC_EXTERN_FUNC(PmwParseOwnHeader);

// Own-format blocks.
PPC_EXTERN_FUNC(PmwDecodeOwn);
PPC_EXTERN_FUNC(PmwOwnStartRun);
PPC_EXTERN_FUNC(PmwOwnStartMono);
PPC_EXTERN_FUNC(PmwOwnStartStereo);
PPC_EXTERN_FUNC(PmwOwnFinishRun);
PPC_EXTERN_FUNC(PmwRingSpillStereo);
PPC_EXTERN_FUNC(PmwDecodeOwnBlocks);
PPC_EXTERN_FUNC(PmwDecodeBlocksMono);
PPC_EXTERN_FUNC(PmwDecodeBlocksStereo);
PPC_EXTERN_FUNC(PmwDecodeBlocksStereoA);
PPC_EXTERN_FUNC(PmwDecodeBlocksStereoB);

// Container parsers.
PPC_EXTERN_FUNC(PmwSetupTagged);
PPC_EXTERN_FUNC(PmwSetupChunked);
PPC_EXTERN_FUNC(PmwSetupAiff);
PPC_EXTERN_FUNC(PmwSetupAu);
PPC_EXTERN_FUNC(PmwParseTagged);
PPC_EXTERN_FUNC(PmwParseChunked);
PPC_EXTERN_FUNC(PmwReadAiffHeader);
PPC_EXTERN_FUNC(PmwReadAuHeader);
PPC_EXTERN_FUNC(PmwParseAu);
PPC_EXTERN_FUNC(PmwParseAiff);
PPC_EXTERN_FUNC(PmwFindChunkTag);

// PCM conversion and dispatch.
PPC_EXTERN_FUNC(PmwDecodeDispatch);
PPC_EXTERN_FUNC(PmwDecodePcm);
PPC_EXTERN_FUNC(PmwDecodeAu);
PPC_EXTERN_FUNC(PmwDecodeAiff);
PPC_EXTERN_FUNC(PmwConvertS16Le);
PPC_EXTERN_FUNC(PmwConvertS16Split);
PPC_EXTERN_FUNC(PmwConvertU8ToS16);
PPC_EXTERN_FUNC(PmwConvertS16Be);
PPC_EXTERN_FUNC(PmwConvertAuS16);
PPC_EXTERN_FUNC(PmwConvertS8);
PPC_EXTERN_FUNC(PmwConvertMuLaw);

// Identification.
PPC_EXTERN_FUNC(PmwParseHeader);
PPC_EXTERN_FUNC(PmwProbeTagged);
PPC_EXTERN_FUNC(PmwProbeChunked);
PPC_EXTERN_FUNC(PmwProbeAiff);
PPC_EXTERN_FUNC(PmwProbeAu);
