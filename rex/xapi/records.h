#pragma once
// Records that the file, content and decompression calls fill in guest memory, in the console
// SDK's layout. 64-bit members are split into two words so that every record stays 4-aligned.
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"

namespace rex::xapi {

struct X_OVERLAPPED {
  be<uint32_t> internal;       // status word
  be<uint32_t> internal_high;  // bytes transferred
  be<uint32_t> offset;
  be<uint32_t> offset_high;
  be<uint32_t> event;
};
static_assert(sizeof(X_OVERLAPPED) == 20 && offsetof(X_OVERLAPPED, event) == 16);

// The system's asynchronous-call record (content, dialogs, enumeration).
struct X_XOVERLAPPED {
  be<uint32_t> internal_low;   // result; kIoPending while running
  be<uint32_t> internal_high;  // length word (items, bytes)
  be<uint32_t> internal_context;
  be<uint32_t> event;
  be<uint32_t> completion_routine;
  be<uint32_t> completion_context;
  be<uint32_t> extended_error;
};
static_assert(sizeof(X_XOVERLAPPED) == 28 && offsetof(X_XOVERLAPPED, event) == 12 &&
              offsetof(X_XOVERLAPPED, extended_error) == 24);

struct X_FILETIME {
  be<uint32_t> low;
  be<uint32_t> high;
};
static_assert(sizeof(X_FILETIME) == 8);

struct X_SYSTEMTIME {
  be<uint16_t> year, month, day_of_week, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(X_SYSTEMTIME) == 16 && offsetof(X_SYSTEMTIME, second) == 12);

struct X_WIN32_FIND_DATAA {
  be<uint32_t> attributes;
  X_FILETIME creation_time;
  X_FILETIME last_access_time;
  X_FILETIME last_write_time;
  be<uint32_t> size_high;
  be<uint32_t> size_low;
  be<uint32_t> reserved0;
  be<uint32_t> reserved1;
  char file_name[260];
  char alternate_file_name[14];
};
static_assert(sizeof(X_WIN32_FIND_DATAA) == 320 && offsetof(X_WIN32_FIND_DATAA, size_high) == 28 &&
              offsetof(X_WIN32_FIND_DATAA, file_name) == 44);

struct X_XCONTENT_DATA {
  be<uint32_t> device_id;
  be<uint32_t> content_type;
  be<uint16_t> display_name[128];  // UTF-16
  char file_name[42];              // not always terminated
  uint8_t pad[2];
};
static_assert(sizeof(X_XCONTENT_DATA) == 308 && offsetof(X_XCONTENT_DATA, file_name) == 264);

struct X_WSADATA {
  be<uint16_t> version;
  be<uint16_t> high_version;
  char description[257];
  char system_status[129];
  be<uint16_t> max_sockets;
  be<uint16_t> max_udp_dg;
  be<uint32_t> vendor_info;
};
static_assert(sizeof(X_WSADATA) == 400 && offsetof(X_WSADATA, max_sockets) == 390);

// XMemCreateDecompressionContext's LZX parameter record.
struct X_XMEMCODEC_PARAMETERS_LZX {
  be<uint32_t> flags;
  be<uint32_t> window_size;
  be<uint32_t> partition_size;
};
static_assert(sizeof(X_XMEMCODEC_PARAMETERS_LZX) == 12);

// File attribute bits.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrNormal = 0x80;

}  // namespace rex::xapi
