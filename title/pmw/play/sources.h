#pragma once
// The middleware's sources (the decoding side of a player: header stage, decode stage and the
// rings between) and its source streams (a player's queue of file requests for its stream).
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"
#include "title/pmw/pmw.h"

namespace quarn::pmw {

inline constexpr uint32_t kSourceCount = 32;

// Source stages.
enum PmwSourceStage : int8_t {
  kSourceIdle = 0,
  kSourceHeader = 1,
  kSourceDecoding = 2,
  kSourceEnded = 3,
  kSourceRefused = 4,
};

struct PmwSourceRecord {
  uint8_t in_use;
  int8_t stage;
  int8_t channels;
  uint8_t input_end_check;  // kEndWhenEmpty, kInputEnded (source_internal.h)
  be<uint32_t> info;        // PmwDecoderInfo
  be<uint32_t> input_ring;  // side 1 file bytes, side 0 free space
  be<uint32_t> channel_rings[2];
  PmwRegion input_region;
  PmwRegion output_regions[2];
  be<int32_t> samples_produced;
  be<int32_t> bytes_consumed;
  be<int32_t> sample_position;
  be<int32_t> quantum;
  be<int32_t> end_limit;  // -1: none
  be<int32_t> end_position;
  be<int32_t> input_byte_position;
  be<uint32_t> end_callback;
  be<uint32_t> end_argument;
  uint8_t header_copy[64];
  be<int32_t> header_size;
  be<uint32_t> padding_skip;
  be<int32_t> silence_pending;
  be<int32_t> discard_pending;
};
static_assert(sizeof(PmwSourceRecord) == 160);
// The players read a source's consumed bytes through the decoder records' info word getter.
static_assert(offsetof(PmwSourceRecord, bytes_consumed) == 48);

// The service pass's optional hooks, run before and after the pass over the sources.
struct PmwSourceHooks {
  PmwCallbackSlot before;
  PmwCallbackSlot after;
};

inline constexpr int32_t kSourceNoQuantum = 0x7FFFFFFF;
inline constexpr int32_t kSourceNoEndRoom = 0x1FFFFFFF;  // room to the end limit when there is none
inline constexpr int32_t kSourceOutputTake = 16384;      // bytes of a channel ring lent per decode call

inline constexpr uint32_t kSourceStreamCount = 64;
inline constexpr uint32_t kSourceStreamQueue = 16;

// Source-stream states.
enum PmwSourceStreamState : uint8_t {
  kSourceStreamIdle = 0,
  kSourceStreamEmpty = 1,   // the service finished the last queued request
  kSourceStreamQueued = 2,  // requests wait or run
  kSourceStreamFailed = 3,
};

// Request entry states.
enum PmwSourceRequestState : int32_t { kRequestNew = 0, kRequestReading = 1, kRequestDone = 2 };

struct PmwSourceRequest {
  be<int32_t> id;
  be<uint32_t> name;
  be<uint32_t> name_sum;
  be<uint32_t> open_word;      // passed to PmwStreamOpen as its open word
  be<uint32_t> start_sector;   // passed to PmwStreamOpen as its start sector
  be<int32_t> length_sectors;  // the file's length in sectors
  be<int32_t> state;
  be<int32_t> progress;  // sectors read so far; the length once done
};
static_assert(sizeof(PmwSourceRequest) == 32);

struct PmwSourceStream {
  uint8_t in_use;
  uint8_t state;
  uint8_t reading;  // 1 once the current request's stream is reset and reading
  uint8_t repeat;   // 1: a finished request is queued again
  uint8_t hold;     // 1: the service leaves the record alone
  uint8_t pad[3];
  be<uint32_t> ring;
  uint8_t reserved[8];
  be<int32_t> high_water;  // capacity x 8 / 10: the stream's fill threshold
  be<int32_t> capacity;    // the stream's largest transfer
  be<int32_t> tail;
  be<int32_t> head;
  be<int32_t> count;
  be<uint32_t> stream;  // PmwStreamObject
  be<int32_t> current_length;
  be<int32_t> progress;
  uint8_t reserved2[4];
  PmwSourceRequest queue[kSourceStreamQueue];
};
static_assert(sizeof(PmwSourceStream) == 568 && offsetof(PmwSourceStream, queue) == 56);

struct PmwEmptyHookSlot {
  be<uint32_t> function;
  be<uint32_t> first;
  be<uint32_t> second;
};

inline constexpr uint32_t kSourceStreamErrorTextSize = 256;

}  // namespace quarn::pmw

// Sources and their service.
PPC_EXTERN_FUNC(PmwSourceReset);
PPC_EXTERN_FUNC(PmwSourceCreate);
PPC_EXTERN_FUNC(PmwSourceDestroy);
PPC_EXTERN_FUNC(PmwSourceSetInput);
PPC_EXTERN_FUNC(PmwSourceRestart);
PPC_EXTERN_FUNC(PmwSourceStop);
PPC_EXTERN_FUNC(PmwSourceService);
PPC_EXTERN_FUNC(PmwSourceStep);
PPC_EXTERN_FUNC(PmwSourceHeaderStage);
PPC_EXTERN_FUNC(PmwSourceDecodeStage);
PPC_EXTERN_FUNC(PmwSourceFeed);
PPC_EXTERN_FUNC(PmwSourceCommit);
PPC_EXTERN_FUNC(PmwSourceOutputSpace);
PPC_EXTERN_FUNC(PmwSourceInsertSilence);
PPC_EXTERN_FUNC(PmwSourceDiscard);

// Accessors of a source and of its decoder information.
PPC_EXTERN_FUNC(PmwSourceGetStage);
PPC_EXTERN_FUNC(PmwSourceSetQuantum);
PPC_EXTERN_FUNC(PmwSourceEndInput);
PPC_EXTERN_FUNC(PmwSourceGetSamplesProduced);
PPC_EXTERN_FUNC(PmwSourceSetSamplePosition);
PPC_EXTERN_FUNC(PmwSourceSetFlag);
PPC_EXTERN_FUNC(PmwSourceSetEndCallback);
PPC_EXTERN_FUNC(PmwSourceSetEndLimit);
PPC_EXTERN_FUNC(PmwSourceSetEndPosition);
PPC_EXTERN_FUNC(PmwSourceSetInputBytePosition);
PPC_EXTERN_FUNC(PmwSourceGetHeaderCopy);
PPC_EXTERN_FUNC(PmwSourceSaveDecoderState);
PPC_EXTERN_FUNC(PmwSourceRestoreDecoderState);
PPC_EXTERN_FUNC(PmwSourceGetKind);
PPC_EXTERN_FUNC(PmwSourceGetSampleRate);
PPC_EXTERN_FUNC(PmwSourceGetChannelCount);
PPC_EXTERN_FUNC(PmwSourceGetSampleBits);
PPC_EXTERN_FUNC(PmwSourceGetBlockSamples);
PPC_EXTERN_FUNC(PmwSourceGetSampleCount);
PPC_EXTERN_FUNC(PmwSourceGetLoopCount);
PPC_EXTERN_FUNC(PmwSourceGetLoopStart);
PPC_EXTERN_FUNC(PmwSourceGetLoopStartByte);
PPC_EXTERN_FUNC(PmwSourceGetLoopEnd);
PPC_EXTERN_FUNC(PmwSourceGetLoopEndByte);
PPC_EXTERN_FUNC(PmwSourceGetVolumeBase);
PPC_EXTERN_FUNC(PmwSourceGetPan);

// Source streams.
PPC_EXTERN_FUNC(PmwSourceStreamCreate);
PPC_EXTERN_FUNC(PmwSourceStreamInit);
PPC_EXTERN_FUNC(PmwSourceStreamSetStream);
PPC_EXTERN_FUNC(PmwSourceStreamQueue);
PPC_EXTERN_FUNC(PmwSourceStreamQueueCore);
PPC_EXTERN_FUNC(PmwSourceStreamClearQueue);
PPC_EXTERN_FUNC(PmwSourceStreamServeAll);
PPC_EXTERN_FUNC(PmwSourceStreamStep);
PPC_EXTERN_FUNC(PmwSourceStreamStartRequest);
PPC_EXTERN_FUNC(PmwSourceStreamPollRequest);
PPC_EXTERN_FUNC(PmwSourceStreamNextRequest);
PPC_EXTERN_FUNC(PmwSourceStreamGetState);
PPC_EXTERN_FUNC(PmwSourceStreamStop);
PPC_EXTERN_FUNC(PmwSourceStreamRelease);
PPC_EXTERN_FUNC(PmwSourceStreamEmptyHook);

// Source stream pool and error report.
PPC_EXTERN_FUNC(PmwSourceStreamPoolInit);
PPC_EXTERN_FUNC(PmwSourceStreamSetErrorRoutine);
PPC_EXTERN_FUNC(PmwSourceStreamError);
PPC_EXTERN_FUNC(PmwSourceGuardCall);
