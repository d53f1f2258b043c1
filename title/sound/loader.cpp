// The file loader: whole files and runs of sectors, read synchronously or started and polled,
// through the middleware's file API and its one load slot.

#include "title/sound/loader.h"
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/memory.h"
#include "rex/xapi/xapi.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/play/players.h"
#include "title/pmw/pmw.h"
#include "title/shell/globals.h"
#include "title/sound/globals.h"
#include "title/sound/loader_internal.h"
#include "title/sound/sound.h"

namespace quarn::sound {

namespace {

// File states of PmwFileGetState.
constexpr int32_t kFileOpening = 1, kFileReading = 2, kFileDone = 3, kFileError = 4;
// The middleware refuses reads of this many sectors or more.
constexpr int32_t kMaxReadSectors = 0x100000;
// A synchronous read that keeps failing shows the disc-read error after this many attempts.
constexpr int kSyncReadsBeforeDiscError = 5;

// Only forgets the handle; closing it is CloseSlot's part. A true `failed` makes the next
// SoundPollLoad answer 2, a false one lets it answer 0.
void EmptySlot(uint8_t* base, bool failed) {
  rex::GuestWrite32(base, gSoundLoad, 0);
  rex::GuestWrite32(base, gSoundLoadFailed, failed ? 1 : 0);
}

void CloseSlot(PPCContext& ctx, uint8_t* base, uint32_t handle, bool failed) {
  rex::Call(ctx, base, PmwFileClose, handle);
  EmptySlot(base, failed);
}

// Reads synchronously: the read again while it ends in the error state, each retry logged.
void LoadSync(PPCContext& ctx, uint8_t* base, uint32_t name, uint32_t buffer, bool whole, uint32_t first, int32_t count,
              const char* op) {
  std::string what = std::string(op) + " " + GuestText(base, name);
  for (int attempt = 1;; ++attempt) {
    if (StartRead(ctx, base, name, buffer, whole, first, count, what) != ReadStart::kStarted) {
      // No poll follows a synchronous load, so the mark StartRead may have left is cleared here;
      // otherwise a later SoundPollLoad would report this failure as its own.
      rex::GuestWrite32(base, gSoundLoadFailed, 0);
      return;
    }
    uint32_t handle = rex::GuestRead32(base, gSoundLoad);
    // Serves the read itself and sleeps only while the file worker still has it.
    int32_t state;
    for (;;) {
      rex::Call(ctx, base, PmwExecuteServers);
      quarn::pmw::ServeStreamsForWait(ctx, base);
      state = rex::Call(ctx, base, PmwFileGetState, handle).s32();
      if (state != kFileOpening && state != kFileReading) break;
      quarn::pmw::WaitPoll(ctx, base);
    }
    CloseSlot(ctx, base, handle, false);
    if (state != kFileError) return;
    Log()->warn("{}: read error (attempt {}); reading it again", what, attempt);
    // Tested for equality, so the call comes once, at the fifth error; if it returns, the loop
    // goes on reading and logging from attempt 6.
    if (attempt == kSyncReadsBeforeDiscError) {
      Log()->error("{}: {} read errors; showing the disc-read error", what, attempt);
      rex::Call(ctx, base, PmwShowDiscError, 0u);
    }
  }
}

}  // namespace

std::string GuestText(uint8_t* base, uint32_t addr) {
  std::string s;
  for (uint32_t i = 0; i < 255; ++i) {
    // Tested byte by byte, so a text that runs into unreadable memory is cut there instead of
    // being lost.
    if (!rex::checked::CanRead(base, addr + i, 1)) break;
    char c = char(rex::GuestHost(base, addr + i)[0]);
    if (!c) break;
    s.push_back(c);
  }
  return s;
}

uint32_t BufferRoom(PPCContext& ctx, uint8_t* base, uint32_t buffer) {
  if (buffer == 0) return 0;
  // Only the exact start of a script file slot matches; an address inside one is handed on to
  // HeapSize.
  for (uint32_t k = 0; k < gScriptFiles.size / 4; ++k) {
    if (rex::GuestRead32(base, gScriptFiles.addr + 4 * k) == buffer) return kScriptFileBytes;
  }
  uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
  uint32_t size = heap ? rex::Call(ctx, base, HeapSize, heap, 0u, buffer).u32() : 0xFFFFFFFFu;
  // HeapSize answers 0xFFFFFFFF for failure, which must not be taken as room for nearly 4 GB.
  return size == 0xFFFFFFFFu ? 0 : size;
}

bool FitsBuffer(PPCContext& ctx, uint8_t* base, uint32_t buffer, uint64_t bytes, const std::string& what) {
  if (bytes == 0) return true;
  uint32_t room = BufferRoom(ctx, base, buffer);
  // The 32-bit bound comes before the cast: 0x100000800 bytes would otherwise be tested as 0x800.
  bool fits = room ? bytes <= room : bytes <= 0xFFFFFFFFu && rex::checked::CanWrite(base, buffer, uint32_t(bytes));
  if (!fits) {
    Log()->error("{}: {} bytes do not fit the buffer at {:#010x} ({} bytes); not read", what, bytes, buffer, room);
  }
  return fits;
}

// Works through open, size or seek, checks and read in that order, and a refusal after the open
// closes the handle before returning. On kStarted the handle stays in the slot, and whoever polls
// it must close it: LoadSync or SoundPollLoad.
ReadStart StartRead(PPCContext& ctx, uint8_t* base, uint32_t name, uint32_t buffer, bool whole, uint32_t first,
                    int32_t count, const std::string& what, bool entry) {
  uint32_t handle = rex::Call(ctx, base, PmwFileOpenWait, name, 0u);
  // Overwrites the slot without closing what it held, so an earlier load must have ended first or
  // its handle is lost.
  rex::GuestWrite32(base, gSoundLoad, handle);
  rex::GuestWrite32(base, gSoundLoadFailed, 0);
  if (!handle) {
    Log()->warn("{}: the file cannot be opened; nothing read", what);
    EmptySlot(base, true);
    return ReadStart::kNoFile;
  }
  if (whole) {
    count = rex::Call(ctx, base, PmwFileGetSize, handle).s32();
  } else {
    rex::Call(ctx, base, PmwFileSeek, handle, first, 0u);
  }
  // Must come before the size in bytes is formed: a negative count would turn into a huge unsigned
  // one. The largest count let through, 0xFFFFF, makes 0x7FFFF800 bytes.
  if (count < 0 || count >= kMaxReadSectors) {
    Log()->error("{}: a read of {} sectors is refused", what, count);
    CloseSlot(ctx, base, handle, true);
    return ReadStart::kRefused;
  }
  if (entry && count == 0) {
    // Also what an entry number past the table reads from the head's zero padding.
    Log()->error("{}: an entry of 0 sectors; nothing loaded", what);
    CloseSlot(ctx, base, handle, false);
    return ReadStart::kNothing;
  }
  if (entry) {
    int64_t sectors = rex::Call(ctx, base, PmwFileGetSize, handle).s32();
    // Added in 64 bits, so a large `first` cannot wrap. With first 10 and count 5 the last sector
    // is 14, so a file of 14 sectors is refused and one of 15 passes.
    if (int64_t(first) + count > sectors) {
      Log()->error("{}: sectors {} to {} run past the file's end at sector {}; nothing loaded", what, first,
                   int64_t(first) + count - 1, sectors);
      CloseSlot(ctx, base, handle, false);
      return ReadStart::kNothing;
    }
  }
  if (!FitsBuffer(ctx, base, buffer, uint64_t(count) * kSoundSector, what)) {
    // Marked failed, so an asynchronous caller gets 2 from SoundPollLoad, where the kNothing cases
    // above give 0.
    CloseSlot(ctx, base, handle, true);
    return ReadStart::kRefused;
  }
  if (rex::Call(ctx, base, PmwFileRead, handle, count, buffer).s32() < 0) {
    Log()->error("{}: the read of {} sectors into {:#010x} is refused", what, count, buffer);
    CloseSlot(ctx, base, handle, true);
    return ReadStart::kRefused;
  }
  return ReadStart::kStarted;
}

}  // namespace quarn::sound

using namespace quarn::sound;

PPC_FUNC(SoundGetFileSize) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1);
  uint32_t handle = rex::Call(ctx, base, PmwFileOpenWait, name, 0u);
  rex::GuestWrite32(base, gSoundLoad, handle);
  if (!handle) {
    Log()->warn("SoundGetFileSize {}: the file cannot be opened", GuestText(base, name));
    return rex::Return(ctx, 0);
  }
  int32_t sectors = rex::Call(ctx, base, PmwFileGetSize, handle).s32();
  rex::Call(ctx, base, PmwFileClose, handle);
  rex::GuestWrite32(base, gSoundLoad, 0);
  // 3 sectors give 6144; a size of 0 or below gives 0, the same answer as for a file that cannot
  // be opened.
  rex::Return(ctx, sectors > 0 ? uint32_t(sectors) * kSoundSector : 0);
}

PPC_FUNC(SoundLoadFile) {
  rex::Args a(ctx, base);
  LoadSync(ctx, base, a.u32(1), a.u32(2), true, 0, 0, "SoundLoadFile");
}

PPC_FUNC(SoundLoadFilePart) {
  rex::Args a(ctx, base);
  LoadSync(ctx, base, a.u32(1), a.u32(2), false, a.u32(3), a.s32(4), "SoundLoadFilePart");
}

PPC_FUNC(SoundLoadFileAsync) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1);
  StartRead(ctx, base, name, a.u32(2), true, 0, 0, "SoundLoadFileAsync " + GuestText(base, name));
}

PPC_FUNC(SoundLoadFilePartAsync) {
  rex::Args a(ctx, base);
  uint32_t name = a.u32(1);
  StartRead(ctx, base, name, a.u32(2), false, a.u32(3), a.s32(4), "SoundLoadFilePartAsync " + GuestText(base, name));
}

PPC_FUNC(SoundPollLoad) {
  // Tested before the handle, because a failed start leaves the slot empty and would pass for
  // nothing pending. Reading the mark clears it, so a failure is reported once.
  if (rex::GuestRead32(base, gSoundLoadFailed)) {
    rex::GuestWrite32(base, gSoundLoadFailed, 0);
    return rex::Return(ctx, 2);
  }
  uint32_t handle = rex::GuestRead32(base, gSoundLoad);
  if (!handle) return rex::Return(ctx, 0);  // nothing pending
  int32_t state = rex::Call(ctx, base, PmwFileGetState, handle).s32();
  switch (state) {
    case kFileOpening:
    case kFileReading: return rex::Return(ctx, 1);
    case kFileDone:
    case kFileError:
      // Once ended, the load gives up the slot; polling again after a read error therefore answers
      // 0, and the 2 must be acted on when it comes.
      rex::Call(ctx, base, PmwFileClose, handle);
      rex::GuestWrite32(base, gSoundLoad, 0);
      return rex::Return(ctx, state == kFileDone ? 0 : 2);
    default: return rex::Return(ctx, 0);  // the handle stays in the slot
  }
}
