#pragma once
// The middleware's data devices: the driver registry with its device calls, the memory device,
// the file device with its request records and jobs, and the copy jobs of the driver bridge.
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"
#include "rex/core/ppc_context.h"

namespace quarn::pmw {

// Sizes and positions of the devices are counted in sectors of this many bytes.
inline constexpr uint32_t kPmwSector = 2048;

// Driver registry.
inline constexpr uint32_t kPmwDriverCount = 32;
inline constexpr uint32_t kPmwDeviceHandleCount = 80;
inline constexpr uint32_t kPmwDriverNameSize = 12;
inline constexpr uint32_t kPmwCurrentDeviceSize = 16;
// A device part and a file part hold at most this many characters; paths are split into two
// buffers of kPmwPathPartBuffer bytes.
inline constexpr uint32_t kPmwPathPartMax = 297;
inline constexpr uint32_t kPmwPathPartBuffer = 304;

// The operation words of a driver's descriptor, numbered as the registry calls them.
enum PmwDriverWord : int {
  kDrvService = 1,     // ()
  kDrvSetup = 2,       // (error forwarder, 0)
  kDrvSizeByName = 3,  // (file part) -> byte size
  kDrvOpen = 5,        // (file part, open word, third) -> driver handle, 0 failed
  kDrvClose = 6,       // (driver handle)
  kDrvSeek = 7,        // (driver handle, sectors, origin 0/1/2) -> position
  kDrvTell = 8,        // (driver handle) -> position
  kDrvRead = 9,        // (driver handle, sectors, buffer) -> sectors
  kDrvStatus = 12,     // (driver handle) -> status, 3 a device error
  kDrvControl = 25,    // (driver handle or 0, code, 0, 0)
  kDrvWords = 25,
};

// Control codes the registry sends.
enum PmwDriverControl : uint32_t {
  kCtlQualifyNames = 100,
  kCtlSizeHigh = 301,
  kCtlSizeLow = 302,
  kCtlCanRetry = 400,
  kCtlPoll = 500,
  kCtlStop = 501,
  kCtlIsReady = 600,
};

struct PmwDriverDescriptor {
  be<uint32_t> words[kDrvWords];  // word n at words[n - 1]
};
static_assert(sizeof(PmwDriverDescriptor) == 100);

struct PmwDeviceEntry {
  be<uint32_t> descriptor;
  char name[kPmwDriverNameSize];  // upper case; empty marks a free entry
};
static_assert(sizeof(PmwDeviceEntry) == 16);

struct PmwDeviceHandle {
  be<uint32_t> descriptor;
  be<uint32_t> driver_handle;  // 0 marks a free record
};
static_assert(sizeof(PmwDeviceHandle) == 8);

struct PmwDeviceCounts {
  be<int32_t> clear_count;
  be<int32_t> init_count;        // changed atomically
  be<int32_t> rules_init_count;  // changed atomically
};
static_assert(sizeof(PmwDeviceCounts) == 12);

// Memory device.
inline constexpr uint32_t kPmwMemFileCount = 80;
inline constexpr uint32_t kPmwMemNameSize = 18;  // a name of 18 characters or more is refused

enum PmwMemStatus : uint8_t { kMemIdle = 0, kMemDone = 1, kMemBusy = 2 };

struct PmwMemDevFile {
  uint8_t in_use;
  uint8_t status;
  uint8_t pad[2];
  be<uint32_t> sector_size;
  be<uint32_t> byte_size;
  be<uint32_t> sector_count;
  be<uint32_t> position;
  be<uint32_t> transferred;
  be<uint32_t> sectors_read;
  char name[kPmwMemNameSize];
  uint8_t pad2[2];
  be<uint32_t> read_offset;
  be<uint32_t> read_length;
};
static_assert(sizeof(PmwMemDevFile) == 56 && offsetof(PmwMemDevFile, read_offset) == 48);

// File device.
inline constexpr uint32_t kPmwFsRequestCount = 80;
inline constexpr uint32_t kPmwFsChunk = 0x20000;  // bytes between two checks of a transfer's abort flag

// A request record's state word.
enum PmwFsState : uint32_t {
  kFsIdle = 0,
  kFsComplete = 1,
  kFsRunning = 2,
  kFsError = 3,
  // The transfer was stopped at a chunk boundary; `transferred` holds the bytes it moved.
  kFsCancelled = 4,
};

// The operation a request record waits for.
enum PmwFsOperation : uint32_t {
  kFsOpNone = 0,
  kFsOpOpenRead = 1,
  kFsOpOpenWrite = 2,
  kFsOpRead = 3,
  kFsOpWrite = 4,
  kFsOpSetSize = 5,
  kFsOpFlushClose = 6,
};

// The system's OVERLAPPED record.
struct PmwOverlapped {
  be<uint32_t> internal;
  be<uint32_t> internal_high;
  be<uint32_t> offset;
  be<uint32_t> offset_high;
  be<uint32_t> event;
};
static_assert(sizeof(PmwOverlapped) == 20);

struct PmwFsOpenJob {
  be<uint32_t> path;
  be<uint32_t> handle;
  be<uint64_t> size;
  be<uint32_t> sectors;
  be<int32_t> fail;
  be<uint32_t> error;
  be<uint32_t> pad;
};
static_assert(sizeof(PmwFsOpenJob) == 32 && offsetof(PmwFsOpenJob, size) == 8);

struct PmwFsTransferJob {
  be<uint32_t> handle;
  PmwOverlapped overlapped;
  be<uint64_t> position;  // byte position of the next chunk
  be<uint32_t> buffer;
  be<uint32_t> count;
  be<int32_t> result;
  be<uint32_t> error;
  be<uint32_t> abort;    // shared with the device while the job runs
  be<uint32_t> moved;    // out: bytes moved by the chunks that ran
  be<uint32_t> stopped;  // out: 1 when the abort flag ended the job before its last chunk
  be<uint32_t> pad;
};
static_assert(sizeof(PmwFsTransferJob) == 64 && offsetof(PmwFsTransferJob, position) == 24 &&
              offsetof(PmwFsTransferJob, abort) == 48);

struct PmwFsSizeJob {
  be<uint32_t> handle;
  be<uint32_t> pad;
  be<uint64_t> new_size;
  be<uint32_t> sectors;
  be<int32_t> fail;
  be<uint32_t> error;
  be<uint32_t> pad2;
};
static_assert(sizeof(PmwFsSizeJob) == 32);

struct PmwFsCloseJob {
  be<uint32_t> handle;
  be<uint32_t> time;  // FILETIME address or 0
  be<int32_t> fail;
  be<uint32_t> error;
};
static_assert(sizeof(PmwFsCloseJob) == 16);

struct PmwFsRequest {
  be<uint32_t> in_use;
  be<uint32_t> state;
  be<uint32_t> operation;
  be<uint32_t> write_mode;
  char path[260];
  be<uint32_t> handle;
  be<uint64_t> size;
  be<uint32_t> sectors;
  be<uint32_t> position;
  be<uint32_t> transfer_length;
  be<uint32_t> pad;
  be<uint64_t> transferred;
  be<int32_t> ticket;
  be<uint32_t> pad2;
  PmwFsOpenJob open_job;
  PmwFsTransferJob transfer_job;
  PmwFsSizeJob size_job;
  PmwFsCloseJob close_job;
  be<uint32_t> worker;
  be<uint32_t> pad3;
};
static_assert(sizeof(PmwFsRequest) == 472 && offsetof(PmwFsRequest, handle) == 276 &&
              offsetof(PmwFsRequest, open_job) == 320 && offsetof(PmwFsRequest, worker) == 464);

// Owned by the caller of PmwFsDevDelete.
struct PmwFsDeleteRequest {
  be<uint32_t> path;
  be<uint32_t> second_path;  // only named in the failure message
  be<uint32_t> done;
  be<int32_t> fail;
  be<uint32_t> error;
};
static_assert(sizeof(PmwFsDeleteRequest) == 20);

inline constexpr uint32_t kPmwFsMessageSize = 324;

struct PmwFsDevice {
  uint8_t worker_area1[88];
  char message[kPmwFsMessageSize];
  uint8_t lock_area[32];
  uint8_t worker_area0[88];
  uint8_t pad[4];
  PmwFsRequest requests[kPmwFsRequestCount];
  be<uint32_t> disc_error;
  be<int32_t> init_count;
  be<uint32_t> lock;
  be<uint32_t> open_option;
  be<uint32_t> workers[2];  // 0: reads of the title device and the disc-error job; 1: the rest
  be<uint32_t> pending_delete;
  be<int32_t> delete_ticket;
  be<uint32_t> processor;
  be<uint32_t> pad2;
};
static_assert(offsetof(PmwFsDevice, requests) % 8 == 0 && sizeof(PmwFsDevice) % 8 == 0);

// Driver bridge: copy jobs linked in by whoever owns them.
enum PmwCopyState : uint32_t { kCopyWaiting = 1, kCopyRunning = 2, kCopyDone = 3, kCopyFailed = 4 };
enum PmwCopyStep : uint32_t { kCopyStepCopy = 2, kCopyStepLength = 3, kCopyStepClose = 4, kCopyStepDelete = 5 };
inline constexpr uint32_t kPmwCopyChunkSectors = 64;

struct PmwCopyJob {
  be<uint32_t> unused0;
  be<uint32_t> state;
  be<uint32_t> step;
  be<uint32_t> hold;
  uint8_t unused1[260];
  char first_path[260];
  char second_path[260];
  be<uint32_t> source;
  be<uint32_t> destination;
  be<uint32_t> unused2;
  be<uint64_t> source_size;
  be<uint64_t> bytes_written;
  be<uint32_t> total_sectors;
  be<int32_t> last_read;
  be<uint32_t> chunk_count;
  be<uint32_t> buffers[2];
  PmwFsDeleteRequest delete_request;
  uint8_t unused3[8];
  be<uint32_t> delete_posted;
  be<uint32_t> unused4;
  be<uint32_t> next;
  be<uint32_t> pad;
};
static_assert(offsetof(PmwCopyJob, first_path) == 276 && offsetof(PmwCopyJob, source) == 796 &&
              offsetof(PmwCopyJob, source_size) == 808 && offsetof(PmwCopyJob, delete_request) == 844 &&
              offsetof(PmwCopyJob, next) == 880 && sizeof(PmwCopyJob) == 888);

struct PmwCopyJobList {
  uint8_t area[32];
  be<int32_t> init_count;
  be<uint32_t> lock;
  be<uint32_t> head;
};
static_assert(sizeof(PmwCopyJobList) == 44);

}  // namespace quarn::pmw

// Region split and the empty hook.
PPC_EXTERN_FUNC(PmwRingCopy);  // (region, n, first out, rest out)
PPC_EXTERN_FUNC(PmwNullHook);

// Driver registry.
PPC_EXTERN_FUNC(PmwDeviceRegistryClear);
PPC_EXTERN_FUNC(PmwDeviceSetErrorCallback);  // (callback, user word)
PPC_EXTERN_FUNC(PmwDeviceAdd);               // (name, descriptor getter)
PPC_EXTERN_FUNC(PmwDeviceRegister);          // (name, descriptor getter) -> descriptor or 0
PPC_EXTERN_FUNC(PmwDeviceFind);              // (name) -> descriptor or 0
PPC_EXTERN_FUNC(PmwDeviceSetCurrent);        // (name)
PPC_EXTERN_FUNC(PmwDeviceErrorForward);      // (any, message, code)
PPC_EXTERN_FUNC(PmwDeviceLogError);          // (user word, message, code)
PPC_EXTERN_FUNC(PmwDeviceRegistryInit);
PPC_EXTERN_FUNC(PmwDeviceRegistryInitPathRules);
PPC_EXTERN_FUNC(PmwDeviceNop);
PPC_EXTERN_FUNC(PmwDeviceSplitPath);    // (device buffer, file buffer, path)
PPC_EXTERN_FUNC(PmwDeviceResolve);      // (device part, file part, path) -> descriptor or 0
PPC_EXTERN_FUNC(PmwDeviceQualifyPath);  // (device name or 0, file part)
PPC_EXTERN_FUNC(PmwDevOpenByName);      // (path, open word, third) -> device handle or 0
PPC_EXTERN_FUNC(PmwDevSizeByName);      // (path) -> byte size or 0
PPC_EXTERN_FUNC(PmwDevClose);           // (h)
PPC_EXTERN_FUNC(PmwDevSeek);            // (h, sectors, origin) -> position
PPC_EXTERN_FUNC(PmwDevTell);            // (h) -> position
PPC_EXTERN_FUNC(PmwDevRead);            // (h, sectors, buffer) -> sectors
PPC_EXTERN_FUNC(PmwDevStatus);          // (h) -> status, 3 a device error
PPC_EXTERN_FUNC(PmwDevIsReady);         // (h)
PPC_EXTERN_FUNC(PmwDevCanRetry);        // (h)
PPC_EXTERN_FUNC(PmwDevStop);            // (h)
PPC_EXTERN_FUNC(PmwDevGetSize);         // (h) -> signed 64-bit byte size
PPC_EXTERN_FUNC(PmwDevServeAll);
PPC_EXTERN_FUNC(PmwDevPollAll);
PPC_EXTERN_FUNC(PmwDeviceServeFiles);

// Memory device.
PPC_EXTERN_FUNC(PmwMemDevDescriptor);  // (name) -> descriptor
PPC_EXTERN_FUNC(PmwMemDevSetup);
PPC_EXTERN_FUNC(PmwMemDevSizeByName);
PPC_EXTERN_FUNC(PmwMemDevOpen);
PPC_EXTERN_FUNC(PmwMemDevClose);
PPC_EXTERN_FUNC(PmwMemDevSeek);
PPC_EXTERN_FUNC(PmwMemDevTell);
PPC_EXTERN_FUNC(PmwMemDevRead);
PPC_EXTERN_FUNC(PmwMemDevStatus);
PPC_EXTERN_FUNC(PmwMemDevControl);
PPC_EXTERN_FUNC(PmwMemDevStop);
PPC_EXTERN_FUNC(PmwMemDevGetSectorSize);
PPC_EXTERN_FUNC(PmwMemDevSetSectorSize);
PPC_EXTERN_FUNC(PmwMemDevGetTransferred);
PPC_EXTERN_FUNC(PmwParseNumber);       // (text, end out or 0, base) -> value
PPC_EXTERN_FUNC(PmwMemDevParseName);   // (name, size out or 0) -> address
PPC_EXTERN_FUNC(PmwMemDevFindFree);    // () -> record or 0
PPC_EXTERN_FUNC(PmwMemDevInitRecord);  // (record)

// File device: creation, service and collection.
PPC_EXTERN_FUNC(PmwFsDescriptor);  // (name) -> descriptor
PPC_EXTERN_FUNC(PmwFsInit);
PPC_EXTERN_FUNC(PmwFsDeviceCreate);
PPC_EXTERN_FUNC(PmwFsServe);
PPC_EXTERN_FUNC(PmwFsCollectReads);
PPC_EXTERN_FUNC(PmwFsSetWorkerPriority);   // (priority)
PPC_EXTERN_FUNC(PmwFsSetWorkerProcessor);  // (processor)
PPC_EXTERN_FUNC(PmwFsSetRootPath);         // (path)
PPC_EXTERN_FUNC(PmwPostDiscError);         // (user index)

// File jobs.
PPC_EXTERN_FUNC(PmwFsJobOpen);
PPC_EXTERN_FUNC(PmwFsJobOpenWrite);
PPC_EXTERN_FUNC(PmwFsJobRead);
PPC_EXTERN_FUNC(PmwFsJobWrite);
PPC_EXTERN_FUNC(PmwFsJobSetSize);
PPC_EXTERN_FUNC(PmwFsJobClose);
PPC_EXTERN_FUNC(PmwFsJobDelete);
PPC_EXTERN_FUNC(PmwDiscErrorJob);

// File device operations.
PPC_EXTERN_FUNC(PmwFsOpen);  // (path, ignored, mode 0 read / 1 write) -> record or 0
PPC_EXTERN_FUNC(PmwFsOpenRead);
PPC_EXTERN_FUNC(PmwFsOpenWrite);
PPC_EXTERN_FUNC(PmwFsClose);
PPC_EXTERN_FUNC(PmwFsRead);
PPC_EXTERN_FUNC(PmwFsWrite);
PPC_EXTERN_FUNC(PmwFsDevClose);  // (record)
PPC_EXTERN_FUNC(PmwFsDevRead);   // (record, sectors, buffer) -> sectors started
PPC_EXTERN_FUNC(PmwFsDevWrite);  // (record, sectors, buffer) -> sectors queued
PPC_EXTERN_FUNC(PmwFsDevSeek);   // (record, sectors, origin) -> position
PPC_EXTERN_FUNC(PmwFsDevTell);
PPC_EXTERN_FUNC(PmwFsDevState);
PPC_EXTERN_FUNC(PmwFsDevIsOpen);
PPC_EXTERN_FUNC(PmwFsGetSizeLow);
PPC_EXTERN_FUNC(PmwFsDevTransferred);
PPC_EXTERN_FUNC(PmwFsDevSetSize);     // (record, 64-bit byte size) -> 0 or -1
PPC_EXTERN_FUNC(PmwFsDevFlushClose);  // (record, FILETIME or 0) -> 0 or -1
PPC_EXTERN_FUNC(PmwFsDevDelete);      // (PmwFsDeleteRequest) -> 0 or -1
PPC_EXTERN_FUNC(PmwFsDevReset);       // (record)
PPC_EXTERN_FUNC(PmwFsPathSize);       // (path) -> low size, 0xFFFFFFFF when absent
PPC_EXTERN_FUNC(PmwFsIsFile);         // (path) -> 1 or 0
PPC_EXTERN_FUNC(PmwFsGetSectorSize);
PPC_EXTERN_FUNC(PmwFsUnsupported);
PPC_EXTERN_FUNC(PmwFsControl);  // (record or path, command, 0, 0)
PPC_EXTERN_FUNC(PmwFsCtlTransferredHigh);
PPC_EXTERN_FUNC(PmwFsCtlTransferredLow);
PPC_EXTERN_FUNC(PmwFsCtlPathSizeHigh);
PPC_EXTERN_FUNC(PmwFsCtlPathSizeLow);
PPC_EXTERN_FUNC(PmwFsCtlSize);
PPC_EXTERN_FUNC(PmwFsCtlSizeHigh);
PPC_EXTERN_FUNC(PmwFsCtlSizeLow);
PPC_EXTERN_FUNC(PmwFsRunServe);
PPC_EXTERN_FUNC(PmwFsCtlCancel);

// Driver bridge.
PPC_EXTERN_FUNC(PmwBridgeInit);
PPC_EXTERN_FUNC(PmwBridgeServiceAll);
PPC_EXTERN_FUNC(PmwBridgeServiceOne);  // (job)
PPC_EXTERN_FUNC(PmwBridgeRunStep);
PPC_EXTERN_FUNC(PmwBridgeCopyStep);
PPC_EXTERN_FUNC(PmwBridgeCloseStep);
PPC_EXTERN_FUNC(PmwBridgeDeleteStep);
