#pragma once
// Guest strings and ranges, for calls whose arguments point at guest data. A range is usable
// when it neither wraps the 32-bit space nor crosses the 0xE0000000 split (where the host
// mapping is not contiguous) and lies wholly in mapped memory. None of these log: the caller
// knows what the address was for and says so.
#include <cstdint>
#include <string>

namespace rex {

bool CanReadGuest(uint8_t* base, uint32_t addr, uint32_t size);
bool CanWriteGuest(uint8_t* base, uint32_t addr, uint32_t size);

// The length of the guest string at `addr`, counting at most `max` bytes (`length` is `max`
// when no terminator comes first). False when it runs into unmapped memory before either.
bool GuestStrLen(uint8_t* base, uint32_t addr, uint32_t max, uint32_t& length);

// The zero-terminated guest string at `addr`, of at most `max` bytes with its terminator.
// False, with `out` empty, for a null or unmapped address, or when no terminator comes within
// `max` bytes of mapped memory.
bool ReadGuestString(uint8_t* base, uint32_t addr, uint32_t max, std::string& out);
// The same over big-endian UTF-16 text of at most `max` units with its terminator, given as
// UTF-8.
bool ReadGuestWideString(uint8_t* base, uint32_t addr, uint32_t max, std::string& out);

std::string Utf16ToUtf8(const std::u16string& s);

}  // namespace rex
