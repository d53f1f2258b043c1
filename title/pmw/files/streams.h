/*
 * Lays out the guest memory that streams, file handles and directory loads share with guest code,
 * and declares the functions that work on it. Fields of more than one byte are big-endian and the
 * sizes are asserted, because the records are overlaid directly on fixed globals. A stream record
 * carries both settings and request flags: callers raise a flag and the stream step answers it
 * later, so state has to be polled. File handles refer to a stream and a ring, and a directory
 * load refers to a file handle.
 */
#pragma once
// Streams, the file API and directory images of the middleware: their records and guest
// functions.
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"
#include "title/pmw/files/devices.h"
#include "title/pmw/pmw.h"

namespace quarn::pmw {

// The unit of positions, lengths and start sectors throughout; byte sizes are rounded up to it.
inline constexpr uint32_t kSectorBytes = 2048;
inline constexpr int32_t kUnknownSectors = 0x7FFFFFFF;
// An exact multiple of the sector size, so converting an unknown size to sectors gives
// kUnknownSectors again and not a neighbouring value.
inline constexpr int64_t kUnknownBytes = int64_t(kUnknownSectors) * kSectorBytes;  // 0x3FFFFFFF800
inline constexpr int32_t kNoReadLimit = 0x7FFFFFFF;
// 80 records of 104 bytes fill the 8320 bytes of gPmwStreamPool; a change here needs a change of
// that global too.
inline constexpr uint32_t kStreamCount = 80;
inline constexpr int32_t kStreamKindFile = 256;  // kinds from here on draw from the file pool

// Stream and file handle states.
enum PmwStreamState : int8_t { kStreamIdle = 1, kStreamRunning = 2, kStreamFinished = 3, kStreamError = 4 };

// One slot of the stream table, covering its source, its ring, its progress and its pending
// requests. A zeroed record is a free slot.
struct PmwStreamObject {
  uint8_t in_use;
  int8_t state;
  // Set while a read is unanswered; PmwStreamClose then defers going idle.
  uint8_t in_flight;
  uint8_t pool;  // 1 player pool, 0 file pool
  be<uint32_t> ring;
  // 0 while no device is attached.
  be<uint32_t> device;
  be<uint32_t> start_sector;
  be<int64_t> byte_size;
  // Derived from `byte_size`, rounded up, so the two must be set together.
  be<int32_t> size_sectors;
  // This and the next field start out equal to the ring's capacity and are reset whenever a ring
  // is attached.
  be<int32_t> max_transfer;
  be<int32_t> fill_threshold;
  be<int32_t> read_sectors;
  // Must be empty before PmwStreamDrain regards the stream as at rest.
  PmwRegion region;
  be<int32_t> max_sectors;
  // In sectors, and separate from `size_sectors`, so that less than the whole file can be asked
  // for.
  be<int32_t> length;
  be<uint32_t> transferred;
  be<uint32_t> end_callback;
  be<uint32_t> end_argument;
  be<int32_t> capacity;
  uint8_t hold;
  // The four request flags are orders still to be carried out, whereas `device_open` tells what
  // has actually happened. Waiting code tests both kinds.
  uint8_t open_requested;
  uint8_t close_requested;
  uint8_t start_requested;
  uint8_t stop_requested;
  uint8_t device_open;
  uint8_t pad[2];
  be<int32_t> retries;
  be<uint32_t> path;
  be<uint32_t> open_word;
  // In sectors; kept when the stream is reset.
  be<int32_t> position;
  be<int32_t> read_limit;
  uint8_t pad2[4];
};
// The offsets pin the places where alignment could shift fields: the 64-bit size at 16, the region
// and the first of the flag bytes.
static_assert(sizeof(PmwStreamObject) == 104 && offsetof(PmwStreamObject, byte_size) == 16 &&
              offsetof(PmwStreamObject, region) == 40 && offsetof(PmwStreamObject, hold) == 72);

// The two runs of the stream table (middleware data).
struct PmwStreamPoolConfig {
  // Each run is a start and a count, not a start and an end: 0 and 10 cover slots 0 to 9.
  be<uint32_t> player_start;
  be<uint32_t> player_count;
  be<uint32_t> file_start;
  be<uint32_t> file_count;
};

// One record for all streams. The retry limit is written with the image data, and the module count
// decides whether a reset clears the table.
struct PmwStreamServerGlobal {
  be<int32_t> phase;
  PmwCallbackSlot before;
  PmwCallbackSlot after;
  be<uint32_t> guard;
  be<int32_t> retry_limit;  // negative: no limit
  be<uint32_t> refused;     // reads refused for want of a ring
  be<uint32_t> module_count;
};
static_assert(sizeof(PmwStreamServerGlobal) == 36);

// 16 handles of 52 bytes make up the 832 bytes of gPmwFileHandles.
inline constexpr uint32_t kFileHandleCount = 16;
// 512 sectors are 1 MiB. Every new stream starts with this maximum, those of the player pool
// included.
inline constexpr int32_t kFileSectorsPerRead = 512;
// Staying below this keeps a read's byte count within a signed 32-bit value: 0xFFFFF sectors are
// 0x7FFFF800 bytes.
inline constexpr uint32_t kMaxReadSectors = 0x100000;  // a read asks for fewer

// A file handle refers to its stream and ring by 32-bit guest words, not host pointers, which
// keeps the record at 52 bytes on any host.
struct PmwFileHandle {
  uint8_t in_use;
  int8_t state;
  uint8_t reserved;
  uint8_t stop;
  be<uint32_t> stream;
  be<uint32_t> ring;
  be<int32_t> size;
  be<int32_t> position;
  be<int32_t> read_start;
  be<int32_t> read_sectors;
  be<int32_t> done_sectors;
  be<uint32_t> buffer;
  be<uint32_t> byte_count;
  be<int32_t> sectors_per_read;
  be<uint32_t> base_sector;
  be<uint32_t> open_word;
};
static_assert(sizeof(PmwFileHandle) == 52);

// Trace operation codes.
enum PmwFileTraceOp : uint32_t {
  kTraceOpen = 1,
  kTraceOpenEntry = 2,
  kTraceRelease = 3,
  kTraceRead = 4,
  kTraceStop = 5,
  kTraceSeek = 6,
};

struct PmwFileTraceEntry {
  uint8_t op;
  uint8_t phase;
  be<uint16_t> sequence;
  be<uint32_t> words[3];
};
static_assert(sizeof(PmwFileTraceEntry) == 16);

// 16 entries take 256 bytes, `next` 4 and the sequence numbers 32, 292 in all.
struct PmwFileTraceRing {
  PmwFileTraceEntry entries[16];
  be<uint32_t> next;
  be<uint16_t> sequence[16];
};
static_assert(sizeof(PmwFileTraceRing) == 292);

// Counts and flags of the file module (file-system initialisation and the module reset).
struct PmwFileModule {
  be<uint32_t> fs_init_flag;
  be<int32_t> reset_count;
  be<uint32_t> debug_flag;
};

// gPmwDirectories has 1024 bytes, which is one 32-bit word per directory, so the images themselves
// lie elsewhere.
inline constexpr uint32_t kDirectoryCount = 256;
inline constexpr uint32_t kDirHeadBytes = 284;
inline constexpr uint32_t kDirNameBytes = 256;
// The largest count that `count16` can hold.
inline constexpr uint32_t kDirMaxFiles = 65535;

// The head of a directory image; the entry table follows at 280 (16-bit counts from 282) or 284.
struct PmwDirectory {
  be<uint32_t> reserved;
  be<uint32_t> image_length;
  be<uint32_t> count;
  be<uint16_t> count16;
  uint8_t reserved14;
  // Decides the entry size and with it the image length: three files take 300 bytes with 32-bit
  // sizes, but 288 with 16-bit counts, after rounding down to a multiple of 4.
  uint8_t width;  // 1: 32-bit byte sizes; else 16-bit sector counts
  char name[kDirNameBytes];
  be<uint32_t> open_word;
  be<uint32_t> base_sector;
};
static_assert(sizeof(PmwDirectory) == 280);

// The image length of a table of n files.
inline uint32_t DirImageLength(uint32_t n, uint8_t width) { return width == 1 ? 4 * n + 288 : (2 * n + 284) & ~3u; }

// gPmwDirLoad has room for just one of these, so one directory load can be recorded at a time.
struct PmwDirLoad {
  be<int32_t> id;
  be<int32_t> state;
  be<uint32_t> handle;
  be<uint32_t> stored;
  be<uint32_t> work;
  be<int32_t> work_sectors;
  be<uint32_t> image_size;  // bytes the caller's image buffer holds
};
static_assert(sizeof(PmwDirLoad) == 28);

}  // namespace quarn::pmw

// Stream objects.
PPC_EXTERN_FUNC(PmwStreamModuleReset);
PPC_EXTERN_FUNC(PmwStreamPoolTake);
// Takes no lock, like PmwStreamPoolTake; PmwStreamNew is the entry that does.
PPC_EXTERN_FUNC(PmwStreamInitRecord);
PPC_EXTERN_FUNC(PmwStreamNew);
PPC_EXTERN_FUNC(PmwStreamOpen);
PPC_EXTERN_FUNC(PmwStreamReset);
PPC_EXTERN_FUNC(PmwStreamResetLimited);
PPC_EXTERN_FUNC(PmwStreamClose);
// Returns only when the stream is at rest, running the servers meanwhile, as do PmwStreamShutdown
// and PmwStreamFree.
PPC_EXTERN_FUNC(PmwStreamDrain);
PPC_EXTERN_FUNC(PmwStreamFlush);
PPC_EXTERN_FUNC(PmwStreamShutdown);
PPC_EXTERN_FUNC(PmwStreamFree);
PPC_EXTERN_FUNC(PmwStreamAttachRing);
PPC_EXTERN_FUNC(PmwStreamSetTransfer);
PPC_EXTERN_FUNC(PmwStreamSetMaxSectors);
PPC_EXTERN_FUNC(PmwStreamSetLength);
PPC_EXTERN_FUNC(PmwStreamSetEndCallback);
PPC_EXTERN_FUNC(PmwStreamSetHold);
PPC_EXTERN_FUNC(PmwStreamSeekSector);
PPC_EXTERN_FUNC(PmwStreamGetState);
PPC_EXTERN_FUNC(PmwStreamGetPosition);
PPC_EXTERN_FUNC(PmwStreamGetByteSize);
PPC_EXTERN_FUNC(PmwStreamGetSectorCount);
PPC_EXTERN_FUNC(PmwStreamOpenSettled);
PPC_EXTERN_FUNC(PmwStreamDeviceBusy);

// Stream step, read and server.
PPC_EXTERN_FUNC(PmwStreamServer);
PPC_EXTERN_FUNC(PmwStreamServeAll);
PPC_EXTERN_FUNC(PmwStreamStep);
PPC_EXTERN_FUNC(PmwStreamRead);
PPC_EXTERN_FUNC(PmwStreamServerPollDrivers);
PPC_EXTERN_FUNC(PmwStreamServerPollRegistry);
PPC_EXTERN_FUNC(PmwServeStreams);

// File API.
PPC_EXTERN_FUNC(PmwFileModuleReset);
PPC_EXTERN_FUNC(PmwFileTrace);
PPC_EXTERN_FUNC(PmwFileHandleTake);
PPC_EXTERN_FUNC(PmwFileHandleCreate);
PPC_EXTERN_FUNC(PmwFileHandleOpen);
PPC_EXTERN_FUNC(PmwFileOpen);
PPC_EXTERN_FUNC(PmwFileOpenWait);
PPC_EXTERN_FUNC(PmwFileIsOpen);
PPC_EXTERN_FUNC(PmwFileRead);
PPC_EXTERN_FUNC(PmwFileReadCore);
PPC_EXTERN_FUNC(PmwFileStartRead);
PPC_EXTERN_FUNC(PmwFileReleaseRing);
PPC_EXTERN_FUNC(PmwFileStopRead);
PPC_EXTERN_FUNC(PmwFileHandleUpdate);
PPC_EXTERN_FUNC(PmwFileUpdateAll);
PPC_EXTERN_FUNC(PmwFileWaitOpen);
PPC_EXTERN_FUNC(PmwFileSizeCore);
PPC_EXTERN_FUNC(PmwFileGetState);
PPC_EXTERN_FUNC(PmwFileGetSize);
PPC_EXTERN_FUNC(PmwFileSeek);
PPC_EXTERN_FUNC(PmwFileHandleRelease);
PPC_EXTERN_FUNC(PmwFileClose);

// Directory images.
PPC_EXTERN_FUNC(PmwMemLoadStart);
PPC_EXTERN_FUNC(PmwMemLoadGetState);
PPC_EXTERN_FUNC(PmwFileGetLocation);
PPC_EXTERN_FUNC(PmwDirLoadStart);
PPC_EXTERN_FUNC(PmwDirLoadStep);
PPC_EXTERN_FUNC(PmwDirLoadFinish);
PPC_EXTERN_FUNC(PmwDirCheckLoadArgs);
PPC_EXTERN_FUNC(PmwDirCheck);
PPC_EXTERN_FUNC(PmwDirGetLocation);
PPC_EXTERN_FUNC(PmwFileOpenEntry);

// File-system initialisation.
PPC_EXTERN_FUNC(PmwInitFileSystem);
