/*
 * Keeps the guest-to-host function pairs in two forms: a slot in guest memory that holds the host
 * pointer, and a host-to-guest map for the way back. A registry keyed by memory base leads from a
 * bare base pointer to its table. Registration comes first, then Seal, after which Lookup still
 * reads the slots. Fingerprints and fallback targets live in maps with locks of their own.
 */
#include "rex/core/function_table.h"

#include <cstring>
#include <map>

#include "rex/core/guest.h"
#include "rex/core/log.h"

namespace rex {
namespace {
std::mutex g_tables_mutex;
std::map<const uint8_t*, FunctionTable*> g_tables;

std::mutex& fingerprints_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Filled while static objects are made, so it is made on first use.
std::map<const PPCFuncMapping*, uint64_t>& fingerprints() {
  static auto* m = new std::map<const PPCFuncMapping*, uint64_t>;
  return *m;
}

std::mutex g_fallback_mutex;
std::unordered_map<uint32_t, PPCFunc*>& fallbacks() {
  static auto* m = new std::unordered_map<uint32_t, PPCFunc*>;
  return *m;
}
}  // namespace

FunctionTable::~FunctionTable() {
  std::lock_guard tl(g_tables_mutex);
  auto it = g_tables.find(memory_.base());
  // A newer table on the same memory may have taken the entry over, and that entry must stay.
  if (it != g_tables.end() && it->second == this) g_tables.erase(it);
}

void FunctionTable::RegisterAll(const PPCFuncMapping* mappings) {
  for (auto* m = mappings; m->guest != 0 || m->host != nullptr; ++m) Register(uint32_t(m->guest), m->host);
}

bool FunctionTable::Register(uint32_t guest, PPCFunc* host) {
  if (!IsCodeAddress(guest)) {
    log::Get("core")->error("function at 0x{:08X} lies outside the code range", guest);
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    if (sealed_) {
      log::Get("core")->error("function at 0x{:08X} registered after the table was sealed", guest);
      return false;
    }
    // Code addresses step by 4 and slots by 8, room for one host pointer: code offset 0x10 maps to
    // slot offset 0x20, and 0x14 to 0x28. The pointer keeps host byte order.
    std::memcpy(memory_.Translate(FunctionSlotAddress(guest)), &host, sizeof(host));
    // emplace keeps the first address when one host function serves several, so GuestAddressOf
    // gives that one and size() counts distinct host functions.
    reverse_.emplace(host, guest);
  }
  // Taken apart from mutex_: GuestAddressOf takes the two locks the other way round.
  std::lock_guard tl(g_tables_mutex);
  g_tables[memory_.base()] = this;
  return true;
}

void FunctionTable::Seal() {
  std::lock_guard lock(mutex_);
  memory_.SetProtect(guest_map::kFunctionTableBase, guest_map::kFunctionTableSize, Protect::kRead);
  sealed_ = true;
}

PPCFunc* FunctionTable::Lookup(uint32_t guest) const {
  if (!IsCodeAddress(guest)) return nullptr;
  PPCFunc* f;
  std::memcpy(&f, memory_.Translate(FunctionSlotAddress(guest)), sizeof(f));
  return f;
}

uint32_t FunctionTable::GuestAddressOf(PPCFunc* host) const {
  std::lock_guard lock(mutex_);
  auto it = reverse_.find(host);
  return it == reverse_.end() ? 0 : it->second;
}

size_t FunctionTable::size() const {
  std::lock_guard lock(mutex_);
  return reverse_.size();
}

void RegisterTableFingerprint(const PPCFuncMapping* table, uint64_t fingerprint) {
  std::lock_guard lock(fingerprints_mutex());
  fingerprints()[table] = fingerprint;
}

uint64_t TableFingerprint(const PPCFuncMapping* table) {
  std::lock_guard lock(fingerprints_mutex());
  auto it = fingerprints().find(table);
  return it == fingerprints().end() ? 0 : it->second;
}

uint32_t GuestAddressOf(uint8_t* base, PPCFunc* host) {
  std::lock_guard tl(g_tables_mutex);
  auto it = g_tables.find(base);
  // The registry lock is held through the call, so the table's destructor, which needs it too,
  // cannot finish meanwhile.
  return it == g_tables.end() ? 0 : it->second->GuestAddressOf(host);
}

namespace runtime {
PPCFunc* ResolveIndirectFunction(uint32_t guest) {
  std::lock_guard lock(g_fallback_mutex);
  auto it = fallbacks().find(guest);
  return it == fallbacks().end() ? nullptr : it->second;
}
void RegisterIndirectFunction(uint32_t guest, PPCFunc* host) {
  std::lock_guard lock(g_fallback_mutex);
  fallbacks()[guest] = host;
}
}  // namespace runtime

}  // namespace rex
