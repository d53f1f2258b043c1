// Game state blocks, flags and settings.
#include <cstring>

#include "rex/core/log.h"
#include "rex/xapi/heap.h"
#include "title/render2d/globals.h"
#include "title/shell/image_data.h"
#include "title/shell/platform.h"
#include "title/shell/shell_internal.h"

using namespace quarn::shell;

namespace {

// Allocates the zero-filled blocks that hold flags, script variables and progress, and keeps their
// guest addresses in global words that later accesses go through. GameAllocState has to run first,
// as the flag methods and the progress wipe find their blocks through those words. It and
// GameResetState both end in GameResetSettings, which restores the defaults and, when asked, wipes
// progress. Flags are packed eight to a byte.
constexpr uint32_t kHeapZeroMemory = 8;

uint32_t AllocZeroed(PPCContext& ctx, uint8_t* base, uint32_t heap, uint32_t size) {
  return rex::Call(ctx, base, HeapAlloc, heap, kHeapZeroMemory, size);
}

void ZeroBlock(uint8_t* base, uint32_t addr, uint32_t size) {
  // An address of 0 means there is no block, so nothing is cleared.
  if (addr) std::memset(rex::GuestHost(base, addr), 0, size);
}

// Flag numbers come from script data too: one outside the bitmap is refused, never written.
bool FlagInRange(uint32_t n, const char* who) {
  // n is unsigned, so a negative script number becomes a huge one and fails this same test.
  if (n < uint32_t(kGameFlagCount)) return true;
  rex::log::Get("shell")->warn("{}: game flag {} is outside 0..{}; ignored", who, int32_t(n), kGameFlagCount - 1);
  return false;
}

}  // namespace

PPC_FUNC(GameAllocState) {
  SetWord(base, gPlayFrameCounter, 0);
  uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
  SetWord(base, gDrawImageBuffer, AllocZeroed(ctx, base, heap, kDrawImageBlockBytes));
  SetWord(base, gDrawImageDecoded, AllocZeroed(ctx, base, heap, kDrawImageBlockBytes));
  SetWord(base, gGameFlags, AllocZeroed(ctx, base, heap, kGameFlagBytes));
  SetWord(base, gScriptVars, AllocZeroed(ctx, base, heap, kScriptVarBytes));
  SetWord(base, gSeenTable, AllocZeroed(ctx, base, heap, kSeenTableBytes));
  SetWord(base, gMsgReadBits, AllocZeroed(ctx, base, heap, kMsgReadBitsBytes));
  SetWord(base, gCollectionBytes, AllocZeroed(ctx, base, heap, kCollectionBytes));
  SetWord(base, gPackedLoadBuffer, AllocZeroed(ctx, base, heap, kPackedLoadBufferBytes));
  // One allocation serves all the slots, with slot i starting kScriptFileBytes * i into it, so a
  // slot cannot be freed alone.
  uint32_t files = AllocZeroed(ctx, base, heap, kScriptFileSlots * kScriptFileBytes);
  for (int i = 0; i < kScriptFileSlots; ++i) SetWord(base, gScriptFiles, files + kScriptFileBytes * i, i);
  // Has to follow the address words above, since the wipe reads them.
  rex::Call(ctx, base, GameResetSettings, 1u);
}

PPC_FUNC(GameResetSettings) {
  rex::Args a(ctx, base);
  uint32_t clearProgress = a.u32(1);
  for (int i = 0; i < kSettingCount; ++i) rex::GuestWrite32(base, kSettingWords[i], Word(base, gSettingDefaults, i));
  uint32_t arrayDefault = Word(base, gSettingDefaults, kSettingsArray32DefaultWord);
  for (int i = 0; i < kSettingsArrayWords; ++i) SetWord(base, gSettingsArray32, arrayDefault, i);
  if (clearProgress) {
    ZeroBlock(base, Word(base, gMsgReadBits), kMsgReadBitsBytes);
    ZeroBlock(base, gProgressBlock40, gProgressBlock40.size);
    ZeroBlock(base, Word(base, gSeenTable), kSeenTableBytes);
    ZeroBlock(base, Word(base, gCollectionBytes), kCollectionBytes);
    rex::GuestWrite8(base, gProgressByte, 0);
  }
}

// Keeps the allocated blocks, and leaves the flag bitmap and the script variables as they are.
PPC_FUNC(GameResetState) {
  SetWord(base, gPlayFrameCounter, 0);
  rex::Call(ctx, base, GameResetSettings, 1u);
}

PPC_FUNC(GameTestFlag) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1);
  if (!FlagInRange(n, "GameTestFlag")) return rex::Return(ctx, 0);
  // Flag 19 is bit 3 of byte 2: 19 >> 3 is 2 and 19 & 7 is 3.
  uint8_t byte = rex::GuestRead8(base, Word(base, gGameFlags) + (n >> 3));
  rex::Return(ctx, (byte & (1u << (n & 7))) ? 1 : 0);
}

PPC_FUNC(GameSetFlag) {
  rex::Args a(ctx, base);
  uint32_t n = a.u32(1);
  uint32_t on = a.u32(2);
  if (!FlagInRange(n, "GameSetFlag")) return;
  uint32_t addr = Word(base, gGameFlags) + (n >> 3);
  uint8_t mask = uint8_t(1u << (n & 7));
  // The bit is set in either case first, so the XOR below can only clear it; on the byte as read,
  // XOR would turn a clear flag on.
  uint8_t byte = rex::GuestRead8(base, addr) | mask;
  if (!on) byte ^= mask;
  rex::GuestWrite8(base, addr, byte);
}
