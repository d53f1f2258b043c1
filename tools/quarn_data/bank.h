#pragma once
// Bank files: an optional "LNK4" tag with the head size, then a table of 8-byte entries
// (little-endian start sector from the end of the head, and a size word whose half is the
// sector count), then the entries' data, each padded to whole sectors. The untagged form has
// its table at byte 0 and a head of 32,768 bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace quarn::data {

inline constexpr uint32_t kBankSector = 2048;
inline constexpr uint32_t kBankUntaggedHead = 32768;
// The largest head the title loads (bank 1's 32 sectors) holds this many entries.
inline constexpr uint32_t kBankMaxEntries = 65536 / 8 - 1;

struct BankEntry {
  std::vector<uint8_t> bytes;  // as stored: a compressed item, or the file as it is
  // A number kept free: an entry of 0 sectors, which the title's load reads as nothing.
  bool empty = false;
};

// The bank file of these entries. False with a message when they would not fit a head.
bool BuildBank(const std::vector<BankEntry>& entries, bool tagged, std::vector<uint8_t>& out, std::string& error);

struct ListedBankEntry {
  uint32_t index = 0;
  uint32_t first_sector = 0;  // in the file
  uint32_t sectors = 0;
  bool compressed = false;
  uint32_t size = 0;  // the decompressed size of a compressed entry, else its sectors' bytes
};

struct ListedBank {
  bool tagged = false;
  uint32_t head_bytes = 0;
  std::vector<ListedBankEntry> entries;
};

// Reads the bank back as bank `slot` (0-4) through the title's own loader, bank and
// decompression functions, entry by entry up to the last the loaded head names; an entry of
// 0 sectors is listed with no read, as the title's load reads nothing of it.
// False with a message when an entry does not read or decompress.
bool ListBank(const std::vector<uint8_t>& bank, uint32_t slot, ListedBank& listed, std::string& error);

}  // namespace quarn::data
