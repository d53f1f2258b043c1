#pragma once
// Completion of the two asynchronous-call records. The status word is written last with
// release order, so a thread that sees it done also sees the rest of the record.
#include <cstdint>

namespace rex::xapi {

uint32_t LoadGuestWordAcquire(uint8_t* base, uint32_t addr);
void StoreGuestWordRelease(uint8_t* base, uint32_t addr, uint32_t value);

// Sets the event whose handle is given (0 = none); an unknown handle is ignored.
void SignalEventHandle(uint32_t handle);
void ResetEventHandle(uint32_t handle);

// OVERLAPPED (file I/O): info = bytes transferred, status = an NT status word.
void BeginOverlapped(uint8_t* base, uint32_t ov);
void CompleteOverlapped(uint8_t* base, uint32_t ov, uint32_t status, uint32_t info);

// XOVERLAPPED (system calls): result = a Win32 error code, length = the call's count word.
void BeginXOverlapped(uint8_t* base, uint32_t xov);
void CompleteXOverlapped(uint8_t* base, uint32_t xov, uint32_t result, uint32_t length, uint32_t extended = 0);

// Blocks while the word at addr still holds `pending`.
void WaitWhileWord(uint8_t* base, uint32_t addr, uint32_t pending);

}  // namespace rex::xapi
