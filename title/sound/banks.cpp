// Bank files: the five heads read once at start-up, then any entry read on demand by bank and
// entry number. Heads are little-endian and come from game data: an entry is reached only
// within the head that was loaded.
#include <algorithm>
#include <optional>
#include <string>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/memory.h"
#include "rex/core/service.h"
#include "rex/xapi/file_system.h"
#include "rex/xapi/xapi.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/pmw.h"
#include "title/sound/globals.h"
#include "title/sound/loader.h"
#include "title/sound/loader_internal.h"
#include "title/sound/sound.h"

namespace quarn::sound {
namespace {

constexpr int32_t kDirLoadDone = 3, kDirLoadError = 4;
// A directory load that has not ended after this many polls (at least 30 s) is given up, so
// that a middleware that never moves it cannot hold start-up for ever.
constexpr int kDirLoadPolls = 30000;
constexpr uint32_t kHeapZeroFill = 8;  // HeapAlloc flag

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Word(uint8_t* base, const rex::GuestGlobal& g, uint32_t i) { return rex::GuestRead32(base, g.addr + 4 * i); }

// The host file that a guest name would be, when the game data lacks it: what the user can
// look for. nullopt when the file is there or no file system can tell (the open then says).
std::optional<std::string> MissingHostFile(const std::string& guest) {
  auto* files = rex::GetService<rex::xapi::FileSystem>();
  size_t colon = guest.find(':');
  if (!files || colon == std::string::npos) return std::nullopt;
  rex::xapi::ResolvedPath r;
  if (files->Resolve(guest, r) == 0) {
    if (r.exists) return std::nullopt;
    return r.host.string();
  }
  // A folder on the way is missing too: the device's folder and the rest of the name.
  if (files->Resolve(guest.substr(0, colon + 1), r) != 0) return std::nullopt;
  std::string rest = guest.substr(colon + 1);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  rest.erase(0, rest.find_first_not_of('/'));
  return (r.host / rest).string();
}

// An entry that holds nothing completes at once with nothing read; what the buffer held before
// is cleared (a sector at most), so that no earlier item passes for this one.
void LoadNothing(PPCContext& ctx, uint8_t* base, uint32_t buffer) {
  uint32_t room = BufferRoom(ctx, base, buffer);
  uint32_t bytes = std::min(room ? room : kSoundSector, kSoundSector);
  if (buffer && rex::checked::CanWrite(base, buffer, bytes)) std::fill_n(rex::GuestHost(base, buffer), bytes, 0);
  rex::GuestWrite32(base, gSoundLoad, 0);
  rex::GuestWrite32(base, gSoundLoadFailed, 0);
}

// A directory image whose table names sectors past its archive's end is refused: its count is
// cleared, so that no file of the cut archive plays. Gives whether it was kept.
bool CheckArchiveLength(PPCContext& ctx, uint8_t* base, uint32_t k, uint32_t name) {
  auto& dir = rex::GuestRef<quarn::pmw::PmwDirectory>(base, Word(base, gSoundWorkBuffers, k));
  int32_t count = int32_t(dir.count);
  if (count <= 0) return true;
  rex::GuestStackFrame frame(ctx, 16);
  uint32_t out = frame.addr();
  if (rex::Call(ctx, base, PmwFileGetLocation, k, count - 1, 0u, out, out + 4, out + 8).s32() != 0) return true;
  uint64_t end = uint64_t(rex::GuestRead32(base, out + 4)) + rex::GuestRead32(base, out + 8);
  uint64_t sectors = rex::Call(ctx, base, SoundGetFileSize, name).u32() / kSoundSector;
  if (end <= sectors) return true;
  Log()->error(
      "directory image {} ({}): its table names sectors up to {}, past the archive's end ({} sectors); the "
      "archive is refused",
      k, GuestText(base, name), end, sectors);
  dir.count = 0;
  dir.count16 = 0;
  return false;
}

}  // namespace
}  // namespace quarn::sound

using namespace quarn::sound;

PPC_FUNC(SoundCheckBankHeader) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1);
  if (n >= kSoundBankCount) {
    Log()->error("SoundCheckBankHeader: bank {} does not exist", int32_t(n));
    return;
  }
  uint32_t head = Word(base, gSoundBankBuffers, n);
  uint32_t kind = kSoundBankUntagged, size = kSoundUntaggedHeadBytes;
  if (rex::checked::CanRead(base, head, 8)) {
    const uint8_t* p = rex::GuestHost(base, head);
    if (p[0] == 'L' && p[1] == 'N' && p[2] == 'K' && p[3] == '4') {
      kind = kSoundBankTagged;
      size = Le32(p + 4);
    }
  }
  rex::GuestWrite32(base, gSoundBankKinds.addr + 4 * n, kind);
  rex::GuestWrite32(base, gSoundBankSizes.addr + 4 * n, size);
}

PPC_FUNC(SoundLoadBankEntry) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1), i = a.u32(2), buffer = a.u32(3);
  std::string what = "bank " + std::to_string(int32_t(n)) + " entry " + std::to_string(i);
  if (n >= kSoundBankCount) {
    Log()->error("SoundLoadBankEntry {}: no such bank; the load fails", what);
    rex::GuestWrite32(base, gSoundLoad, 0);
    rex::GuestWrite32(base, gSoundLoadFailed, 1);
    return;
  }
  uint32_t name = Word(base, gSoundBankFileNames, n);
  what += " (" + GuestText(base, name) + ")";
  uint32_t state = Word(base, gSoundBankStates, n);
  if (state == kSoundBankMissing) {
    // Start-up named the missing file once; its entries fail as an unreadable file does.
    rex::GuestWrite32(base, gSoundLoad, 0);
    rex::GuestWrite32(base, gSoundLoadFailed, 1);
    return;
  }
  if (state == kSoundBankShortHead) {
    Log()->error("SoundLoadBankEntry {}: the bank's head was cut short; nothing loaded", what);
    return LoadNothing(ctx, base, buffer);
  }
  bool tagged = Word(base, gSoundBankKinds, n) == kSoundBankTagged;
  uint64_t offset = 8ull * i + (tagged ? 8 : 0);
  uint32_t head = Word(base, gSoundBankBuffers, n);
  bool loaded = rex::checked::CanRead(base, head, kSoundBankHeadSectors[n] * kSoundSector);
  if (!loaded || offset + 8 > uint64_t(kSoundBankHeadSectors[n]) * kSoundSector) {
    Log()->error("SoundLoadBankEntry {}: {}; the load fails", what, loaded ? "past the loaded head" : "no head loaded");
    rex::GuestWrite32(base, gSoundLoad, 0);
    rex::GuestWrite32(base, gSoundLoadFailed, 1);
    return;
  }
  const uint8_t* entry = rex::GuestHost(base, head + uint32_t(offset));
  uint32_t start = Le32(entry), size_word = Le32(entry + 4);
  uint32_t first = start + (tagged ? Word(base, gSoundBankSizes, n) >> 11 : kSoundUntaggedHeadBytes / kSoundSector);
  int32_t count = int32_t(size_word) >> 1;
  if (StartRead(ctx, base, name, buffer, false, first, count, "SoundLoadBankEntry " + what, true) ==
      ReadStart::kNothing) {
    LoadNothing(ctx, base, buffer);
  }
}

PPC_FUNC(SoundLoadBanks) {
  for (uint32_t n = 0; n < kSoundBankCount; ++n) {
    uint32_t name = Word(base, gSoundBankFileNames, n), state = kSoundBankUsable;
    std::string text = GuestText(base, name);
    std::optional<std::string> missing = MissingHostFile(text);
    if (missing) {
      // Named here once: its entry loads do not open it again. Its head stays zeros (untagged).
      Log()->error("bank {}: its file {} ({}) is missing; its entries cannot be loaded", n, *missing, text);
      state = kSoundBankMissing;
      rex::Call(ctx, base, SoundCheckBankHeader, n);
    } else {
      uint32_t file_bytes = rex::Call(ctx, base, SoundGetFileSize, name);
      rex::Call(ctx, base, SoundLoadFilePart, name, Word(base, gSoundBankBuffers, n), 0u, kSoundBankHeadSectors[n]);
      rex::Call(ctx, base, SoundCheckBankHeader, n);
      // The head, as far as start-up reads it, must be in the file.
      uint32_t head = std::min(Word(base, gSoundBankSizes, n), kSoundBankHeadSectors[n] * kSoundSector);
      if (file_bytes < head) {
        Log()->error("bank {} ({}): the file holds {} bytes, shorter than its head of {} bytes; the bank is refused", n,
                     text, file_bytes, head);
        state = kSoundBankShortHead;
      }
    }
    rex::GuestWrite32(base, gSoundBankStates.addr + 4 * n, state);
    if (state == kSoundBankUsable) {
      Log()->info("bank {} ({}): {}, head {} bytes", n, text,
                  Word(base, gSoundBankKinds, n) == kSoundBankTagged ? "tagged" : "untagged",
                  Word(base, gSoundBankSizes, n));
    }
  }
  for (uint32_t k = 0; k < kSoundDirCount; ++k) {
    uint32_t name = Word(base, gSoundDirFileNames, k);
    rex::Call(ctx, base, PmwMemLoadStart, k, name, 0u, Word(base, gSoundWorkBuffers, k), kSoundDirBufferBytes[k]);
    int32_t state = 0;
    for (int poll = 0; poll < kDirLoadPolls; ++poll) {
      state = rex::Call(ctx, base, PmwMemLoadGetState, k).s32();
      if (state == kDirLoadDone || state == kDirLoadError) break;
      rex::Call(ctx, base, PmwExecuteServers);
      quarn::pmw::ServeStreamsForWait(ctx, base);
      state = rex::Call(ctx, base, PmwMemLoadGetState, k).s32();
      if (state == kDirLoadDone || state == kDirLoadError) break;
      quarn::pmw::WaitPoll(ctx, base);
    }
    if (state == kDirLoadDone) {
      if (CheckArchiveLength(ctx, base, k, name))
        Log()->info("directory image {} ({}) loaded", k, GuestText(base, name));
    } else {
      Log()->error("directory image {} ({}) failed to load (state {})", k, GuestText(base, name), state);
    }
  }
  uint32_t extra = rex::GuestRead32(base, gSoundExtraFileName);
  uint32_t size = rex::Call(ctx, base, SoundGetFileSize, extra);
  if (size == 0) {
    Log()->error("the start-up file {} is missing or empty; nothing allocated", GuestText(base, extra));
    return;
  }
  uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
  uint32_t buffer = rex::Call(ctx, base, HeapAlloc, heap, kHeapZeroFill, size);
  rex::GuestWrite32(base, gSoundExtraBuffer, buffer);
  if (buffer) rex::Call(ctx, base, SoundLoadFile, extra, buffer);
}

PPC_FUNC(SoundBankEntryCount) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1);
  if (n >= kSoundBankCount) return rex::Return(ctx, 0);
  bool tagged = Word(base, gSoundBankKinds, n) == kSoundBankTagged;
  rex::Return(ctx, (kSoundBankHeadSectors[n] * kSoundSector - (tagged ? 8 : 0)) / 8);
}
