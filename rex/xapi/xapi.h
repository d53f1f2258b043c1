#pragma once
// The system library's calls as guest functions, by their console names: files and overlapped
// I/O, content packages, the default and physical heaps, LZX decompression, and the few string,
// time and network calls. Arguments and results follow the console's own signatures.
#include "rex/core/ppc_context.h"

// Files. Paths are device paths ("game:\a.bin", "cache:\b"); see file_system.h for the devices.
PPC_EXTERN_FUNC(CreateFileA);          // (path, access, share, security, disposition, flags, template) -> handle or -1
PPC_EXTERN_FUNC(ReadFile);             // (handle, buffer, bytes, bytes out or 0, overlapped or 0) -> 1 or 0
PPC_EXTERN_FUNC(WriteFile);            // (handle, buffer, bytes, bytes out or 0, overlapped or 0) -> 1 or 0
PPC_EXTERN_FUNC(GetOverlappedResult);  // (handle, overlapped, bytes out, wait) -> 1 or 0
PPC_EXTERN_FUNC(SetFilePointer);       // (handle, low distance, high distance in/out or 0, method) -> low position
PPC_EXTERN_FUNC(GetFileSize);          // (handle, high size out or 0) -> low size
PPC_EXTERN_FUNC(SetEndOfFile);         // (handle) -> 1 or 0
PPC_EXTERN_FUNC(FlushFileBuffers);     // (handle) -> 1 or 0
PPC_EXTERN_FUNC(SetFileTime);          // (handle, creation or 0, access or 0, write or 0) -> 1 or 0
PPC_EXTERN_FUNC(DeleteFileA);          // (path) -> 1 or 0
PPC_EXTERN_FUNC(FindFirstFileA);       // (path or pattern, find data out) -> handle or -1
PPC_EXTERN_FUNC(GetFileAttributesA);   // (path) -> attributes or -1
PPC_EXTERN_FUNC(SdkFileCacheStatus);   // () -> 0
PPC_EXTERN_FUNC(GetLastError);         // () -> the calling thread's last error

// Content packages.
PPC_EXTERN_FUNC(XContentCreateEnumerator);
PPC_EXTERN_FUNC(XEnumerate);
PPC_EXTERN_FUNC(XContentCreate);
PPC_EXTERN_FUNC(XContentClose);
PPC_EXTERN_FUNC(XContentSetThumbnail);
PPC_EXTERN_FUNC(XContentCalculateSize);
PPC_EXTERN_FUNC(XContentGetDeviceState);

// Heaps.
PPC_EXTERN_FUNC(GetProcessHeap);
PPC_EXTERN_FUNC(HeapAlloc);
PPC_EXTERN_FUNC(HeapFree);
PPC_EXTERN_FUNC(HeapSize);
PPC_EXTERN_FUNC(XPhysicalAlloc);
PPC_EXTERN_FUNC(XPhysicalFree);

// LZX decompression.
PPC_EXTERN_FUNC(XMemCreateDecompressionContext);   // (kind, parameters, flags, context out) -> 0
PPC_EXTERN_FUNC(XMemDecompress);                   // (context, dest, dest size in/out, src, src size) -> 0
PPC_EXTERN_FUNC(XMemDestroyDecompressionContext);  // (context)

// Strings, time, network.
PPC_EXTERN_FUNC(GetLocalTime);       // (SYSTEMTIME out)
PPC_EXTERN_FUNC(lstrcmpiA);          // (a, b) -> -1, 0, 1 ignoring ASCII case
PPC_EXTERN_FUNC(NetDll_WSAStartup);  // (caller, version, start-up record out) -> 0
