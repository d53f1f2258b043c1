#pragma once
// Checked walks over guest strings and ranges, shared by the runtime routines. A range is usable
// when it neither wraps the 32-bit space nor crosses the 0xE0000000 split (where the host
// mapping is not contiguous) and lies wholly in mapped memory.
#include <cstdint>
#include <string>

namespace rex::crt {

bool CanReadGuest(uint8_t* base, uint32_t addr, uint32_t size);
bool CanWriteGuest(uint8_t* base, uint32_t addr, uint32_t size);
// The length of the guest string at `addr`, at most `max`; false (logged) when it runs into
// unmapped memory before its NUL or before `max` bytes.
bool GuestStrLen(uint8_t* base, uint32_t addr, uint32_t max, uint32_t& length);
// The guest string at `addr` (at most `max` bytes); what lies before unmapped memory.
std::string ReadGuestString(uint8_t* base, uint32_t addr, uint32_t max);

}  // namespace rex::crt
