// Compressed items: a 48-byte big-endian header, then blocks of a 32-bit compressed length and
// LZX data, decompressed one block a call. The item comes from game data: its size is held
// against the destination and a block that fails or comes out short ends the item.
#include <algorithm>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/memory.h"
#include "rex/xapi/xapi.h"
#include "title/sound/globals.h"
#include "title/sound/loader_internal.h"
#include "title/sound/sound.h"

namespace quarn::sound {
namespace {

// Decompresses one item at a time, keeping its progress in guest globals between calls.
// SoundDecompressBegin copies the header, checks the destination and creates the LZX context; each
// SoundDecompressStep then turns one block into output and moves source, destination and remaining
// count on. A context exists while the state word says running, and Step does no work in the other
// states. SoundDecompFailed tells a failed item from a finished one, since Step answers 1 for
// both.
constexpr uint32_t kCodecLzx = 1;
enum DecompState : uint32_t { kDecompIdle = 0, kDecompRunning = 1, kDecompFailed = 2 };

uint32_t HeaderWord(uint8_t* base, uint32_t offset) { return rex::GuestRead32(base, gSoundDecompHeader.addr + offset); }

void SetState(uint8_t* base, DecompState s) { rex::GuestWrite32(base, gSoundDecompState, s); }

// Called only while the state is running. It leaves that state as it is, so the caller must set
// another before the next Step or Begin.
void EndContext(PPCContext& ctx, uint8_t* base) {
  rex::Call(ctx, base, XMemDestroyDecompressionContext, rex::GuestRead32(base, gSoundDecompContext));
  rex::GuestWrite32(base, gSoundDecompContext, 0);
}

}  // namespace
}  // namespace quarn::sound

using namespace quarn::sound;

PPC_FUNC(SoundDecompressBegin) {
  rex::Args a(ctx, base);
  uint32_t source = a.u32(1), destination = a.u32(2);
  if (rex::GuestRead32(base, gSoundDecompState) == kDecompRunning) EndContext(ctx, base);
  // Set before the first check, so every early return below leaves the item failed and the next
  // Step answers 1 without touching a context.
  SetState(base, kDecompFailed);
  if (!rex::checked::CanRead(base, source, kSoundDecompHeaderBytes)) {
    Log()->error("SoundDecompressBegin: no item header at {:#010x}", source);
    return;
  }
  std::copy_n(rex::GuestHost(base, source), kSoundDecompHeaderBytes, rex::GuestHost(base, gSoundDecompHeader));
  uint32_t size = HeaderWord(base, 28), block = HeaderWord(base, 40);
  rex::GuestWrite32(base, gSoundDecompSource, source + kSoundDecompHeaderBytes);
  rex::GuestWrite32(base, gSoundDecompDest, destination);
  rex::GuestWrite32(base, gSoundDecompRemaining, size);
  if (!FitsBuffer(ctx, base, destination, size, fmt::format("SoundDecompressBegin: the item at {:#010x}", source)))
    return;
  // Also what a bank entry that loaded nothing leaves: a cleared header.
  if (block == 0) {
    Log()->error("SoundDecompressBegin: the item at {:#010x} has a block size of 0", source);
    return;
  }
  uint32_t r = rex::Call(ctx, base, XMemCreateDecompressionContext, kCodecLzx, gSoundDecompHeader.addr + 12,
                         HeaderWord(base, 8), gSoundDecompContext.addr);
  if (r != 0) {
    Log()->error("SoundDecompressBegin: the item at {:#010x} has codec parameters the decompressor refuses", source);
    return;
  }
  // Reached only with a context created, which Step and EndContext rely on.
  SetState(base, kDecompRunning);
}

PPC_FUNC(SoundDecompressStep) {
  if (rex::GuestRead32(base, gSoundDecompState) != kDecompRunning) return rex::Return(ctx, 1);
  uint32_t remaining = rex::GuestRead32(base, gSoundDecompRemaining);
  // The last block may be shorter: with a block size of 32768 and 70000 bytes remaining, the calls
  // put out 32768, 32768 and 4464.
  uint32_t out = std::min(HeaderWord(base, 40), remaining);
  uint32_t src = rex::GuestRead32(base, gSoundDecompSource), dst = rex::GuestRead32(base, gSoundDecompDest);
  uint32_t c = rex::checked::CanRead(base, src, 4) ? rex::GuestRead32(base, src) : 0;
  // The length word is tested again because c is also 0 when it cannot be read, and that must not
  // pass for a readable, empty block.
  bool readable = rex::checked::CanRead(base, src, 4) && rex::checked::CanRead(base, src + 4, c);
  uint32_t produced = 0;
  if (readable) {
    rex::GuestWrite32(base, gSoundDecompOutSize, out);
    uint32_t r = rex::Call(ctx, base, XMemDecompress, rex::GuestRead32(base, gSoundDecompContext), dst,
                           gSoundDecompOutSize.addr, src + 4, c);
    produced = r == 0 ? rex::GuestRead32(base, gSoundDecompOutSize) : 0;
  }
  if (produced != out) {
    Log()->error("SoundDecompressStep: the block at {:#010x} ({} bytes) gave {} of {} bytes; the item fails", src, c,
                 produced, out);
    EndContext(ctx, base);
    SetState(base, kDecompFailed);
    return rex::Return(ctx, 1);
  }
  remaining -= out;
  rex::GuestWrite32(base, gSoundDecompRemaining, remaining);
  // The length word counts only the data after it: from 0x1000 with c 0x200, the next block starts
  // at 0x1204.
  rex::GuestWrite32(base, gSoundDecompSource, src + 4 + c);
  rex::GuestWrite32(base, gSoundDecompDest, dst + out);
  if (remaining != 0) return rex::Return(ctx, 0);
  EndContext(ctx, base);
  SetState(base, kDecompIdle);
  rex::Return(ctx, 1);
}

PPC_FUNC(SoundDecompFailed) { rex::Return(ctx, rex::GuestRead32(base, gSoundDecompState) == kDecompFailed); }
