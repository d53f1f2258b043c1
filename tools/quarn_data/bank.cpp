// Bank files written, and read back in a guest memory of our own through the title's loader.
#include "tools/quarn_data/bank.h"

#include <algorithm>
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "title/pmw/files/devices.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/internal.h"
#include "title/sound/globals.h"
#include "title/sound/loader.h"
#include "title/sound/sound.h"
#include "tools/quarn_data/guest_session.h"

namespace quarn::data {
namespace {

using namespace quarn::pmw;

// Overwrites four bytes already in v, so v must reach at + 4 beforehand; BuildBank sizes the head
// before its first call. The value 0x1000 is stored as 00 10 00 00.
void PutLe32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
// Assembles the value byte by byte, because the bank table stays in file order in guest memory
// whatever the host's byte order.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Rounds up: 0 bytes take 0 sectors, 2048 take 1 and 2049 take 2.
uint32_t Sectors(size_t bytes) { return uint32_t((bytes + kBankSector - 1) / kBankSector); }

constexpr uint32_t kHeapSize = 64u << 20;
// What the title's reads may fill: its image read buffer.
constexpr uint32_t kReadBufferBytes = 0x801000;

// The memory device current, and the server tables the loader's reads go through.
class BankSession : public GuestSession {
 public:
  BankSession() : GuestSession(kHeapSize) {
    UseMemoryDevice();
    Call(PmwServerTablesInit);
  }
  // Runs the title's load poll until it stops returning 1, which counts as still busy. ListBank
  // takes 0 as success and anything else as failure, including the 1 left when the round limit
  // runs out.
  uint32_t Poll() {
    uint32_t r = 1;
    for (int i = 0; i < 100000 && r == 1; ++i) r = Call(SoundPollLoad).u32();
    return r;
  }
};

}  // namespace

// Lays a zeroed head first, then appends each entry's data while filling in its table slot. Start
// sectors count from the end of the head, so they do not depend on the head's size.
bool BuildBank(const std::vector<BankEntry>& entries, bool tagged, std::vector<uint8_t>& out, std::string& error) {
  uint64_t table = 8ull * entries.size();
  uint32_t head = kBankUntaggedHead;
  if (tagged) {
    // The tag and size word share the head with the table: 300 entries need 8 + 2400 bytes, which
    // gives two sectors, or 4096 bytes.
    head = Sectors(8 + table) * kBankSector;
  } else if (table > kBankUntaggedHead) {
    error = "too many entries for an untagged head";
    return false;
  }
  if (entries.size() > kBankMaxEntries) {
    error = "more entries than any bank's loaded head holds";
    return false;
  }
  out.assign(head, 0);
  size_t table_at = 0;
  if (tagged) {
    std::memcpy(out.data(), "LNK4", 4);
    PutLe32(out, 4, head);
    table_at = 8;
  }
  uint32_t start = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i].bytes;
    if (entries[i].empty) {
      // The size word stays 0 from the assign above. The start still records the running position,
      // so an empty entry after some data has a nonzero slot and ListBank still counts it.
      PutLe32(out, table_at + 8 * i, start);
      continue;
    }
    if (e.empty()) {
      error = "entry " + std::to_string(i) + " is empty";
      return false;
    }
    uint32_t n = Sectors(e.size());
    // The limit keeps n << 1 below 0x80000000, since ListBank shifts the size word back as a
    // signed number.
    if (n > 0x3FFFFFFF) {
      error = "entry " + std::to_string(i) + " is too large";
      return false;
    }
    PutLe32(out, table_at + 8 * i, start);
    PutLe32(out, table_at + 8 * i + 4, n << 1);
    out.insert(out.end(), e.begin(), e.end());
    // Zero fill to the sector edge: 5000 bytes take 3 sectors, so 1144 zeros follow and the next
    // entry starts 3 sectors later.
    out.resize(out.size() + (size_t(n) * kBankSector - e.size()), 0);
    start += n;
  }
  return true;
}

// Entries are appended as they are read, so after a failure `listed` still holds those before the
// bad one.
bool ListBank(const std::vector<uint8_t>& bank, uint32_t slot, ListedBank& listed, std::string& error) {
  if (slot >= kSoundBankCount) {
    error = "no bank " + std::to_string(slot);
    return false;
  }
  // Half the heap is the ceiling because the head buffer and two read buffers of about 8 MiB each
  // must fit beside the file.
  if (bank.empty() || bank.size() > kHeapSize / 2) {
    error = "not a bank of a size the title reads";
    return false;
  }
  BankSession g;
  uint8_t* base = g.base();
  uint32_t file = g.heap().Alloc(uint32_t(bank.size()), true);
  std::memcpy(rex::GuestHost(base, file), bank.data(), bank.size());
  char name[48];
  std::snprintf(name, sizeof name, "MEM:%08X.%zX", file, bank.size());
  uint32_t head_bytes = kSoundBankHeadSectors[slot] * kBankSector;
  uint32_t head = g.heap().Alloc(head_bytes, true);
  rex::GuestWrite32(base, gSoundBankFileNames.addr + 4 * slot, g.Text(name));
  rex::GuestWrite32(base, gSoundBankBuffers.addr + 4 * slot, head);
  g.Call(SoundLoadFilePart, g.Text(name), head, 0u, kSoundBankHeadSectors[slot]);
  // Must follow the head load and precede the reads of the bank's kind and size just below.
  g.Call(SoundCheckBankHeader, slot);
  listed.tagged = rex::GuestRead32(base, gSoundBankKinds.addr + 4 * slot) == kSoundBankTagged;
  listed.head_bytes = rex::GuestRead32(base, gSoundBankSizes.addr + 4 * slot);
  listed.entries.clear();
  uint32_t read = g.heap().Alloc(kReadBufferBytes, true), out = g.heap().Alloc(kReadBufferBytes, true);
  const uint8_t* table = rex::GuestHost(base, head) + (listed.tagged ? 8 : 0);
  // Counts the slots in the loaded head: 32 sectors with a tag give (65536 - 8) / 8 = 8191.
  uint32_t reachable = (head_bytes - (listed.tagged ? 8 : 0)) / 8;
  uint32_t data_sector = listed.tagged ? listed.head_bytes / kBankSector : kBankUntaggedHead / kBankSector;
  // The table ends where its own head's zero padding begins (the title may load more sectors,
  // which then hold the data); an empty entry before that is kept.
  uint32_t own = listed.tagged ? (listed.head_bytes > 8 ? (listed.head_bytes - 8) / 8 : 0) : kBankUntaggedHead / 8;
  // Becomes one past the last slot with a nonzero word. Leading all-zero slots are kept if a later
  // one is used; a bank of only empty entries lists nothing.
  uint32_t named = 0;
  for (uint32_t i = 0; i < std::min(reachable, own); ++i) {
    if (Le32(table + 8 * i) != 0 || Le32(table + 8 * i + 4) != 0) named = i + 1;
  }
  for (uint32_t i = 0; i < named; ++i) {
    uint32_t start = Le32(table + 8 * i), size_word = Le32(table + 8 * i + 4);
    ListedBankEntry e;
    e.index = i;
    e.first_sector = start + data_sector;
    e.sectors = uint32_t(int32_t(size_word) >> 1);
    if (e.sectors == 0) {
      listed.entries.push_back(e);
      continue;
    }
    // Clears the tag left by the previous entry, so a stale QLZX cannot mark this one as
    // compressed.
    std::memset(rex::GuestHost(base, read), 0, 8);
    g.Call(SoundLoadBankEntry, slot, i, read);
    if (g.Poll() != 0) {
      error = "entry " + std::to_string(i) + " does not read";
      return false;
    }
    e.compressed = std::memcmp(rex::GuestHost(base, read), "QLZX", 4) == 0;
    e.size = e.sectors * kBankSector;
    if (e.compressed) {
      g.Call(SoundDecompressBegin, read, out);
      uint32_t steps = 0;
      // A nonzero step result ends the loop, and the step limit stops an item that never finishes;
      // the state check that follows decides whether it succeeded.
      while (g.Call(SoundDecompressStep).u32() == 0 && ++steps < 100000) {}
      if (rex::GuestRead32(base, gSoundDecompState) != 0) {
        error = "entry " + std::to_string(i) + " does not decompress";
        return false;
      }
      e.size = rex::GuestRead32(base, read + 28);
    }
    listed.entries.push_back(e);
  }
  return true;
}

}  // namespace quarn::data
