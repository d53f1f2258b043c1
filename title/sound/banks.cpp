// Bank files: the five heads read once at start-up, then any entry read on demand by bank and
// entry number. Heads are little-endian and come from game data: an entry is reached only
// within the head that was loaded.
#include <string>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/memory.h"
#include "rex/xapi/xapi.h"
#include "title/pmw/pmw.h"
#include "title/pmw/streams.h"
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
  StartRead(ctx, base, name, buffer, false, first, count, "SoundLoadBankEntry " + what);
}

PPC_FUNC(SoundLoadBanks) {
  for (uint32_t n = 0; n < kSoundBankCount; ++n) {
    rex::Call(ctx, base, SoundLoadFilePart, Word(base, gSoundBankFileNames, n), Word(base, gSoundBankBuffers, n), 0u,
              kSoundBankHeadSectors[n]);
    rex::Call(ctx, base, SoundCheckBankHeader, n);
    Log()->info("bank {} ({}): {}, head {} bytes", n, GuestText(base, Word(base, gSoundBankFileNames, n)),
                Word(base, gSoundBankKinds, n) == kSoundBankTagged ? "tagged" : "untagged",
                Word(base, gSoundBankSizes, n));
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
