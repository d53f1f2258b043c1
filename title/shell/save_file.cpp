// The save file: packing and unpacking between the live state and the file image, its check
// bytes and repair, and the synchronous enumeration, load and write of the package.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "rex/core/call.h"
#include "rex/xapi/heap.h"
#include "rex/xapi/records.h"
#include "title/shell/image_data.h"
#include "title/shell/save_internal.h"
#include "title/shell/save_platform.h"

using namespace quarn::shell;
using namespace quarn::shell::save;

namespace {

namespace code {
// Save data moves in stages: live state to gSystemBlock, then that block with the slots and
// thumbnails to the file image, then the image to a file inside a content package. Saving runs
// GamePackSystemBlock, GamePackSaveFile and GameWriteSaveFile in that order, since each sends on
// whatever the stage before left. Loading runs GameEnumerateSaves, GameLoadSaveFile, a repair when
// the check bytes fail, then GameUnpackSaveFile and one of the system block unpackers. The stages
// share their buffers through globals, and gSaveContentList serves both the listing and the write.
constexpr uint32_t kNothing = 0, kOk = 1, kNone = 2, kPackage = 100, kFile = 101, kClose = 103, kCheck = 250,
                   kCorrupt = 255;
}  // namespace code

constexpr uint32_t kErrorIoPending = 997;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorFileCorrupt = 1392;
constexpr uint32_t kInvalidHandle = 0xFFFFFFFF;
constexpr uint32_t kGenericRead = 0x80000000, kGenericWrite = 0x40000000;
constexpr uint32_t kCreateAlways = 2, kOpenExisting = 3, kAttrNormal = 0x80;
constexpr uint32_t kContentSavedGame = 1;
constexpr uint32_t kContentCreateNew = 1, kContentCreateAlways = 2, kContentOpenExisting = 3;
constexpr uint32_t kContentRecordBytes = sizeof(rex::xapi::X_XCONTENT_DATA);
constexpr uint32_t kContentListMax = 10;

uint32_t SysBlock(uint32_t off) { return gSystemBlock.addr + off; }

// The controller the title works with, or -1.
int32_t ActivePad(uint8_t* base) {
  // The unsigned compare also turns a stored -1 (0xFFFFFFFF) away, so callers need only test for a
  // negative result.
  uint32_t pad = Word(base, gActivePad);
  return pad < 4 ? int32_t(pad) : -1;
}

// The settings bytes of the system block, in their order.
void GatherSettings(uint8_t* base, uint8_t out[sysblock::kSettingsBytes]) {
  // Bytes that no setting fills stay 0, so equal settings give equal bytes and equal checks. Each
  // word keeps only its low byte.
  std::memset(out, 0, sysblock::kSettingsBytes);
  for (int i = 0; i < kSettingCount; ++i) out[i] = uint8_t(rex::GuestRead32(base, kSettingWords[i]));
  for (int i = 0; i < kSettingsArrayWords; ++i)
    out[sysblock::kSettingsArrayAt + i] = uint8_t(Word(base, gSettingsArray32, i));
}

// The settings words that an options row edits, with the largest value of the row's range
// (from 0); the stored copy of row 0 takes row 0's. Words without a row take what a save holds.
struct RowRange {
  uint32_t word;
  uint8_t max;
};
constexpr RowRange kRowRanges[] = {
    {gSetting0, 128},  // the copy of row 0
    {gSetting1, 128},  // row 0
    {gSetting2, 128},  // row 1
    {gSetting3, 128},  // row 2
    {gSetting5, 128},  // row 3
    {gSetting6, 3},    // row 5
    {gSetting7, 2},    // row 6
    {gSetting8, 1},    // row 7
    {gSetting9, 1},    // row 8
    {gSetting10, 3},   // row 9
    {gSetting11, 1},   // row 10
};
constexpr int kSwitchWords = 15;  // row 4's switches, the first words of gSettingsArray32: 0 or 1

// A word without a row gets 255, the largest byte, so the std::min in RestoreSettings leaves it
// unchanged.
uint8_t RowMax(uint32_t word) {
  for (const RowRange& r : kRowRanges) {
    if (r.word == word) return r.max;
  }
  return 255;
}

// A save is outside input: a value past its row's range would put a volume or a marker where
// the options screen never puts it. The title's own saves hold values in range.
void RestoreSettings(uint8_t* base) {
  // Reads gSystemBlock, not the file image, so the block must be filled and checked first. A saved
  // 200 for gSetting0 is written back as 128, with a warning.
  const uint8_t* s = Host(base, SysBlock(sysblock::kSettings));
  for (int i = 0; i < kSettingCount; ++i) {
    uint8_t v = std::min(s[i], RowMax(kSettingWords[i]));
    if (v != s[i]) {
      Log()->warn("save data: settings word 0x{:08X} holds {}, past its options row's 0..{}; taken as {}",
                  kSettingWords[i], s[i], v, v);
    }
    rex::GuestWrite32(base, kSettingWords[i], v);
  }
  for (int i = 0; i < kSettingsArrayWords; ++i) {
    uint8_t saved = s[sysblock::kSettingsArrayAt + i], v = i < kSwitchWords ? std::min<uint8_t>(saved, 1) : saved;
    if (v != saved) Log()->warn("save data: switch {} holds {}, past 0..1; taken as 1", i, saved);
    SetWord(base, gSettingsArray32, v, i);
  }
}

// Both results run over the 16-bit words from offset 10 up to 13100, so the check fields
// themselves stay out. The sum wraps at 65536: words 0xFFFF and 0x0002 give sum 0x0001 and XOR
// 0xFFFD. The collection bytes start at 13100 and are covered only by the check bytes of the file
// section.
void BlockSums(uint8_t* base, uint16_t& sum, uint16_t& x) {
  sum = 0;
  x = 0;
  for (uint32_t off = sysblock::kCheckedFrom; off < sysblock::kCheckedEnd; off += 2) {
    uint16_t w = rex::GuestRead16(base, SysBlock(off));
    sum = uint16_t(sum + w);
    x ^= w;
  }
}

// The system block holds together: its checks match and its rolling count fits the slots.
bool SystemBlockValid(uint8_t* base, const char* who) {
  uint16_t sum, x;
  BlockSums(base, sum, x);
  const uint8_t* p = Host(base, gSystemBlock.addr);
  if (rex::read_le16(p + sysblock::kSum) != sum || rex::read_le16(p + sysblock::kXor) != x) return false;
  // Matching checks show only that the bytes are as they were packed, so the range is tested
  // apart: 50 passes, 51 is refused. An all-zero block passes both tests, because its sum, XOR and
  // count are all 0.
  if (p[sysblock::kRollingCount] > kRollingSlotCount) {
    Log()->error("{}: the system block's rolling slot count {} is past {}; the block is damaged", who,
                 p[sysblock::kRollingCount], kRollingSlotCount);
    return false;
  }
  return true;
}

struct Section {
  uint32_t offset, bytes;
};
// The order is part of the file format: section s keeps its sum in image byte 2 * s and its XOR in
// byte 2 * s + 1, so the slots use bytes 2 and 3.
constexpr Section kSections[3] = {
    {savefile::kSystemOffset, savefile::kSystemBytes},
    {savefile::kSlotsOffset, savefile::kSlotsBytes},
    {savefile::kThumbsOffset, savefile::kThumbsBytes},
};

// Works on the file image, so the section must already be copied there. Only the low 8 bits of the
// total are kept: bytes 0xF0 and 0x20 give sum 0x10 and XOR 0xD0.
void SectionSums(uint8_t* base, int s, uint8_t& sum, uint8_t& x) {
  const uint8_t* p = Host(base, FileImage(base) + kSections[s].offset);
  uint32_t total = 0;
  uint8_t xr = 0;
  for (uint32_t i = 0; i < kSections[s].bytes; ++i) {
    total += p[i];
    xr ^= p[i];
  }
  sum = uint8_t(total);
  x = xr;
}

// 0 both checks match, 1 the sum fails, 2 the XOR fails; a section 1 whose rolling count is past
// the slots counts as failed too.
int SectionFails(uint8_t* base, int s) {
  uint8_t sum, x;
  SectionSums(base, s, sum, x);
  const uint8_t* img = Host(base, FileImage(base));
  if (img[2 * s] != sum) return 1;
  if (img[2 * s + 1] != x) return 2;
  // Tested last and only for the system section, with 3 as its own result. Callers treat any
  // nonzero result as damage.
  if (s == 0) {
    uint8_t count = img[savefile::kSystemOffset + sysblock::kRollingCount];
    if (count > kRollingSlotCount) {
      Log()->error("save file: rolling slot count {} is past {}; the system block is damaged", count,
                   kRollingSlotCount);
      return 3;
    }
  }
  return 0;
}

// The package's names in the image, and the out word of one package call in the caller's frame.
struct PackageFrame {
  // The frame is declared before the words so that its address exists when out is set from it. The
  // object must live as long as the package calls that use out. Zeroing that word makes a read or
  // write that reports no count come out as 0 bytes.
  PackageFrame(PPCContext& ctx, uint8_t* base)
      : frame(ctx, 16),
        root(gSaveNames.addr + offsetof(SaveNames, root)),
        path(gSaveNames.addr + offsetof(SaveNames, path)),
        out(frame.addr()) {
    rex::GuestWrite32(base, out, 0);
  }
  rex::GuestStackFrame frame;
  uint32_t root, path, out;
};

// The package result of XContentCreate as a save code, or 0 to go on.
uint32_t PackageOpenCode(uint32_t result) {
  // A pending result counts as opened. Of the real errors, 1392 becomes 255 and any other becomes
  // 100, and the caller returns at once because no package is open to close.
  if (result == 0 || result == kErrorIoPending) return 0;
  Log()->warn("save package could not be opened or created (error {})", result);
  return result == kErrorFileCorrupt ? code::kCorrupt : code::kPackage;
}

// Takes the handle from gSaveFileHandle, so the caller must store it there first. The global is
// cleared even when the close fails; ok lets the write path count that failure as a bad save.
void CloseSaveFile(PPCContext& ctx, uint8_t* base, bool* ok = nullptr) {
  uint32_t closed = rex::Call(ctx, base, Sys().CloseHandle, Word(base, gSaveFileHandle));
  SetWord(base, gSaveFileHandle, 0);
  if (ok) *ok = closed != 0;
}

}  // namespace

PPC_FUNC(GamePackSystemBlock) {
  uint8_t settings[sysblock::kSettingsBytes];
  GatherSettings(base, settings);
  // The seen bits below are ORed in, so old bits would survive without this. It also gives the
  // gaps between fields a fixed value, which keeps the checks repeatable.
  Zero(base, gSystemBlock.addr, gSystemBlock.size);
  uint8_t* p = Host(base, gSystemBlock.addr);
  // At eight flags a byte, byte 100 starts at flag 800, and 50 bytes reach flag 1199. The next
  // copy takes 1600 bytes from word 600, which is script variables 600 to 999.
  Copy(base, SysBlock(sysblock::kFlags), Word(base, gGameFlags) + 100, 50);
  Copy(base, SysBlock(sysblock::kVars), Word(base, gScriptVars) + 4 * 600, 1600);
  p[sysblock::kReservedA] = uint8_t(Word(base, gSaveReservedA));
  p[sysblock::kReservedB] = uint8_t(Word(base, gSaveReservedB));
  p[sysblock::kRollingCount] = uint8_t(Word(base, gRollingSlotCount));
  std::memcpy(p + sysblock::kSettings, settings, sizeof(settings));
  // The live table spends a byte on each entry and the block a bit. Entry 10 goes to byte 2001,
  // bit 2; any nonzero byte counts as seen.
  const uint8_t* seen = Host(base, Word(base, gSeenTable));
  for (uint32_t e = 0; e < kSeenTableBytes; ++e)
    if (seen[e]) p[sysblock::kSeen + (e >> 3)] |= uint8_t(1u << (e & 7));
  Copy(base, SysBlock(sysblock::kProgress), gProgressBlock40.addr, gProgressBlock40.size);
  Copy(base, SysBlock(sysblock::kReadBits), Word(base, gMsgReadBits), kMsgReadBitsBytes);
  Copy(base, SysBlock(sysblock::kCollection), Word(base, gCollectionBytes), kCollectionBytes);
  // The checks come last because they cover fields filled above; a field in that range changed
  // after this point would make both unpackers refuse the block.
  uint16_t sum, x;
  BlockSums(base, sum, x);
  rex::write_le16(p + sysblock::kSum, sum);
  rex::write_le16(p + sysblock::kXor, x);
}

PPC_FUNC(GameUnpackSystemBlock) {
  // The test stands before the first copy, so a refused block leaves the live state whole rather
  // than half replaced.
  if (!SystemBlockValid(base, "GameUnpackSystemBlock")) return rex::Return(ctx, 0);
  const uint8_t* p = Host(base, gSystemBlock.addr);
  Copy(base, Word(base, gGameFlags) + 100, SysBlock(sysblock::kFlags), 50);
  Copy(base, Word(base, gScriptVars) + 4 * 600, SysBlock(sysblock::kVars), 1600);
  SetWord(base, gSaveReservedA, p[sysblock::kReservedA]);
  SetWord(base, gSaveReservedB, p[sysblock::kReservedB]);
  SetWord(base, gRollingSlotCount, p[sysblock::kRollingCount]);
  RestoreSettings(base);
  // Writes 0 as well as 1, so an entry seen in the running game but not in the save becomes unseen
  // again. GameUnpackSystemBlockPart only adds entries.
  uint8_t* seen = Host(base, Word(base, gSeenTable));
  for (uint32_t e = 0; e < kSeenTableBytes; ++e) seen[e] = (p[sysblock::kSeen + (e >> 3)] >> (e & 7)) & 1;
  Copy(base, gProgressBlock40.addr, SysBlock(sysblock::kProgress), gProgressBlock40.size);
  Copy(base, Word(base, gMsgReadBits), SysBlock(sysblock::kReadBits), kMsgReadBitsBytes);
  Copy(base, Word(base, gCollectionBytes), SysBlock(sysblock::kCollection), kCollectionBytes);
  rex::Return(ctx, 1);
}

// Brings a saved block into a running game without losing what the game has gained: the leading
// flags, seen entries, progress, read bits and collection are joined, while later flags, variables
// and settings are replaced. The reserved bytes and the rolling slot count keep their live values,
// unlike in GameUnpackSystemBlock.
PPC_FUNC(GameUnpackSystemBlockPart) {
  if (!SystemBlockValid(base, "GameUnpackSystemBlockPart")) return rex::Return(ctx, 0);
  const uint8_t* p = Host(base, gSystemBlock.addr);
  // ORs the saved bytes into the live ones, so a set bit is never cleared: live 0x05 with saved
  // 0x0A gives 0x0F.
  auto merge = [&](uint32_t dst, uint32_t src_off, uint32_t n) {
    uint8_t* d = Host(base, dst);
    for (uint32_t i = 0; i < n; ++i) d[i] |= p[src_off + i];
  };
  // Flags 800 to 879 only ever turn on; the rest of the saved flags replace the live ones.
  merge(Word(base, gGameFlags) + 100, sysblock::kFlags, 10);
  // Skips the 10 merged bytes on both sides: live bytes 110 to 149 hold flags 880 to 1199.
  Copy(base, Word(base, gGameFlags) + 110, SysBlock(sysblock::kFlags + 10), 40);
  Copy(base, Word(base, gScriptVars) + 4 * 600, SysBlock(sysblock::kVars), 1600);
  RestoreSettings(base);
  uint8_t* seen = Host(base, Word(base, gSeenTable));
  for (uint32_t e = 0; e < kSeenTableBytes; ++e)
    if ((p[sysblock::kSeen + (e >> 3)] >> (e & 7)) & 1) seen[e] = 1;
  merge(gProgressBlock40.addr, sysblock::kProgress, gProgressBlock40.size);
  merge(Word(base, gMsgReadBits), sysblock::kReadBits, kMsgReadBitsBytes);
  merge(Word(base, gCollectionBytes), sysblock::kCollection, kCollectionBytes);
  rex::Return(ctx, 1);
}

// Copies gSystemBlock as it stands, so live changes reach the file only if GamePackSystemBlock ran
// before.
PPC_FUNC(GamePackSaveFile) {
  uint32_t img = FileImage(base);
  Copy(base, img + savefile::kSystemOffset, gSystemBlock.addr, savefile::kSystemBytes);
  Copy(base, img + savefile::kSlotsOffset, gSaveSlots.addr, savefile::kSlotsBytes);
  Copy(base, img + savefile::kThumbsOffset, Word(base, gSlotThumbnails), savefile::kThumbsBytes);
  // The sums are read from the image, so they must follow all three copies. They fill bytes 0 to
  // 5; bytes 6 to 9 of the header are left as they were.
  for (int s = 0; s < 3; ++s) {
    uint8_t sum, x;
    SectionSums(base, s, sum, x);
    rex::GuestWrite8(base, img + 2 * s, sum);
    rex::GuestWrite8(base, img + 2 * s + 1, x);
  }
}

PPC_FUNC(GameVerifySaveFile) {
  for (int s = 0; s < 3; ++s)
    if (SectionFails(base, s)) return rex::Return(ctx, 0);
  rex::Return(ctx, 1);
}

// Works on the image in place, so it belongs between a load that returned 250 and the unpacking. A
// damaged system block does not cost the player the slots, and damaged slots do not cost the
// system block.
PPC_FUNC(GameRepairSaveFile) {
  uint32_t img = FileImage(base);
  if (SectionFails(base, 0)) {
    Log()->warn("save file: the system block is damaged and cleared");
    Zero(base, img + savefile::kSystemOffset, savefile::kSystemBytes);
    // The sum and XOR of zeroed bytes are both 0, so clearing the check bytes along with the
    // section makes it pass the next verification.
    Zero(base, img, 2);
  }
  // Slots and thumbnails are paired by slot number, so damage to either clears both. One call can
  // span them because the sections adjoin, and the 4 bytes cleared at offset 2 are the checks of
  // both.
  if (SectionFails(base, 1) || SectionFails(base, 2)) {
    Log()->warn("save file: the slots or their thumbnails are damaged; both are cleared");
    Zero(base, img + savefile::kSlotsOffset, savefile::kSlotsBytes + savefile::kThumbsBytes);
    Zero(base, img + 2, 4);
  }
}

// Does not test the check bytes, so the image must be verified or repaired first. The system block
// gets only as far as gSystemBlock here; an unpacker must still carry it to the live state. The
// slot check runs last because it judges the copied slots.
PPC_FUNC(GameUnpackSaveFile) {
  uint32_t img = FileImage(base);
  Copy(base, gSystemBlock.addr, img + savefile::kSystemOffset, savefile::kSystemBytes);
  Copy(base, gSaveSlots.addr, img + savefile::kSlotsOffset, savefile::kSlotsBytes);
  Copy(base, Word(base, gSlotThumbnails), img + savefile::kThumbsOffset, savefile::kThumbsBytes);
  rex::Call(ctx, base, GameCheckAllSlots);
}

// Replaces slots 50 to 99 and their thumbnails only. The rolling slots 0 to 49 and gSystemBlock
// keep what they hold, so the running game's rolling saves survive.
PPC_FUNC(GameUnpackSaveFileUpperSlots) {
  uint32_t img = FileImage(base);
  constexpr uint32_t kUpper = kSaveSlotCount - kRollingSlotCount;
  Copy(base, gSaveSlots.addr + kRollingSlotCount * kSaveSlotBytes,
       img + savefile::kSlotsOffset + kRollingSlotCount * kSaveSlotBytes, kUpper * kSaveSlotBytes);
  Copy(base, Word(base, gSlotThumbnails) + kRollingSlotCount * kThumbBytes,
       img + savefile::kThumbsOffset + kRollingSlotCount * kThumbBytes, kUpper * kThumbBytes);
  rex::Call(ctx, base, GameCheckAllSlots);
}

// The cleared image still verifies, since zero check bytes match zeroed sections and a rolling
// count of 0 is in range.
PPC_FUNC(GameClearSaveFile) { Zero(base, FileImage(base), savefile::kBytes); }

PPC_FUNC(GameEnumerateSaves) {
  int32_t pad = ActivePad(base);
  uint32_t device = Word(base, gSaveDevice);
  if (pad < 0 || !device) return rex::Return(ctx, code::kNothing);
  rex::GuestStackFrame frame(ctx, 16);
  uint32_t size_out = frame.addr(), handle_out = frame.addr() + 4, count_out = frame.addr() + 8;
  rex::GuestWrite32(base, handle_out, 0);
  uint32_t r = rex::Call(ctx, base, Sys().XContentCreateEnumerator, uint32_t(pad), device, kContentSavedGame, 0u,
                         kContentListMax, size_out, handle_out);
  if (r != 0) {
    // Only the refused request has a code of its own; any other failure is no "none found" either.
    Log()->warn("saved games cannot be listed (error {:#x})", r);
    return rex::Return(ctx, code::kCorrupt);
  }
  uint32_t handle = rex::GuestRead32(base, handle_out);
  // Cleared only once the enumerator exists: a refused request leaves the earlier count, while a
  // failed enumeration leaves 0.
  SetWord(base, gSaveContentCount, 0);
  rex::GuestWrite32(base, count_out, 0);
  uint32_t e =
      rex::Call(ctx, base, Sys().XEnumerate, handle, gSaveContentList.addr, gSaveContentList.size, count_out, 0u);
  uint32_t result = code::kNone;
  if (e == 0) {
    uint32_t n = rex::GuestRead32(base, count_out);
    // GameLoadSaveFile uses this count as its bound on the record index, so it must not pass the
    // 10 records asked for.
    SetWord(base, gSaveContentCount, n < kContentListMax ? n : kContentListMax);
    result = Word(base, gSaveContentCount) ? code::kOk : code::kNone;
  } else if (e != kErrorNoMoreFiles) {
    Log()->warn("saved games cannot be listed (enumeration error {:#x})", e);
    result = code::kCorrupt;
  }
  // Reached on success, on an empty list and on an enumeration error, so the enumerator handle is
  // released each time.
  rex::Call(ctx, base, Sys().CloseHandle, handle);
  rex::Return(ctx, result);
}

PPC_FUNC(GameLoadSaveFile) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1);
  int32_t pad = ActivePad(base);
  uint32_t count = Word(base, gSaveContentCount);
  if (pad < 0 || !Word(base, gSaveDevice) || !count) return rex::Return(ctx, code::kNothing);
  // The index is unsigned, so a negative argument becomes a huge value and is turned away here
  // before it is used to form a record address.
  if (i >= count || i >= kContentListMax) {
    Log()->warn("GameLoadSaveFile: content record {} is not one of the {} listed; nothing loaded", int32_t(i), count);
    return rex::Return(ctx, code::kNothing);
  }
  PackageFrame f(ctx, base);
  uint32_t r = rex::Call(ctx, base, Sys().XContentCreate, uint32_t(pad), f.root,
                         gSaveContentList.addr + kContentRecordBytes * i, kContentOpenExisting, 0u, 0u, 0u);
  if (uint32_t c = PackageOpenCode(r)) return rex::Return(ctx, c);
  uint32_t result;
  uint32_t h = rex::Call(ctx, base, Sys().CreateFileA, f.path, kGenericRead, 0u, 0u, kOpenExisting, kAttrNormal, 0u);
  if (h == kInvalidHandle) {
    // The image keeps what it held; nothing was read.
    Log()->warn("the save file cannot be opened inside its package");
    result = code::kFile;
  } else {
    SetWord(base, gSaveFileHandle, h);
    // Read into scratch: a read that fails half way must leave the image as it was.
    uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
    uint32_t scratch = rex::Call(ctx, base, HeapAlloc, heap, 0u, savefile::kBytes);
    uint32_t ok = 0, got = 0;
    if (!scratch) {
      Log()->error("no room to read the save file into ({} bytes)", savefile::kBytes);
    } else {
      ok = rex::Call(ctx, base, Sys().ReadFile, h, scratch, savefile::kBytes, f.out, 0u);
      got = rex::GuestRead32(base, f.out);
    }
    // A short read counts as failure even when the call reports success. Without scratch memory,
    // ok stays 0 and the same branch returns 101.
    if (!ok || got != savefile::kBytes) {
      if (scratch) Log()->warn("the save file could not be read whole ({} of {} bytes)", got, savefile::kBytes);
      result = code::kFile;
    } else {
      // A whole file replaces the image even when its check bytes fail: the repair works there.
      Copy(base, FileImage(base), scratch, savefile::kBytes);
      // On 250 the image already holds the damaged file, so the caller must repair it before
      // unpacking.
      result = rex::Call(ctx, base, GameVerifySaveFile).u32() ? code::kOk : code::kCheck;
    }
    if (scratch) rex::Call(ctx, base, HeapFree, heap, 0u, scratch);
    CloseSaveFile(ctx, base);
  }
  // Both the failed and the finished read come through here, after the file inside has been
  // closed. The close result is dropped because nothing was written.
  rex::Call(ctx, base, Sys().XContentClose, f.root, 0u);
  rex::Return(ctx, result);
}

PPC_FUNC(GameWriteSaveFile) {
  rex::Args a(ctx, base);
  uint32_t always = a.u32(1);
  int32_t pad = ActivePad(base);
  uint32_t device = Word(base, gSaveDevice);
  if (pad < 0 || !device) return rex::Return(ctx, code::kNothing);
  uint32_t rec = gSaveContentList.addr;
  // This is record 0 of the list that GameEnumerateSaves fills, so a write replaces the first
  // listed entry while gSaveContentCount stays the same.
  Zero(base, rec, kContentRecordBytes);
  auto& data = rex::GuestRef<rex::xapi::X_XCONTENT_DATA>(base, rec);
  data.device_id = device;
  data.content_type = kContentSavedGame;
  const auto& names = rex::GuestRef<SaveNames>(base, gSaveNames);
  // Stops at the terminator or after 127 units; the zeroed record supplies the ending 0.
  for (size_t k = 0; k < 127 && names.display_name[k] != 0; ++k) data.display_name[k] = names.display_name[k];
  std::memcpy(data.file_name, names.file_name, sizeof(data.file_name));
  PackageFrame f(ctx, base);
  // With always at 0 the package must not exist yet, and an existing one makes the call fail with
  // 100. Any other value replaces it.
  uint32_t r = rex::Call(ctx, base, Sys().XContentCreate, uint32_t(pad), f.root, rec,
                         always ? kContentCreateAlways : kContentCreateNew, 0u, 0u, 0u);
  if (uint32_t c = PackageOpenCode(r)) return rex::Return(ctx, c);
  uint32_t h = rex::Call(ctx, base, Sys().CreateFileA, f.path, kGenericWrite, 0u, 0u, kCreateAlways, kAttrNormal, 0u);
  if (h == kInvalidHandle) {
    Log()->warn("the save file cannot be created inside its package");
    rex::Call(ctx, base, Sys().XContentClose, f.root, 0u);
    return rex::Return(ctx, code::kFile);
  }
  SetWord(base, gSaveFileHandle, h);
  // Sends the image as it stands, check bytes included, so GamePackSaveFile must have run since
  // the last change.
  uint32_t ok = rex::Call(ctx, base, Sys().WriteFile, h, FileImage(base), savefile::kBytes, f.out, 0u);
  uint32_t put = rex::GuestRead32(base, f.out);
  bool closed = false;
  CloseSaveFile(ctx, base, &closed);
  // The file is closed before the outcome is judged, because a failed close also means the data
  // may not be stored. All three conditions must hold, or the result is 101.
  if (!ok || put != savefile::kBytes || !closed) {
    Log()->warn("the save file could not be written whole ({} of {} bytes)", put, savefile::kBytes);
    rex::Call(ctx, base, Sys().XContentClose, f.root, 0u);
    return rex::Return(ctx, code::kFile);
  }
  // The save counts as done only once the package itself closes; a failure here has its own
  // result, 103.
  if (uint32_t c = rex::Call(ctx, base, Sys().XContentClose, f.root, 0u)) {
    Log()->warn("the save package could not be closed (error {}); the previous save is kept", c);
    return rex::Return(ctx, code::kClose);
  }
  // The thumbnail is set only after the package has closed well. Its result is ignored, so a
  // missing picture does not turn a good save into a failed one.
  rex::Call(ctx, base, Sys().XContentSetThumbnail, uint32_t(pad), rec, Word(base, gSaveThumbnail),
            kPackageThumbnailBytes, 0u);
  rex::Return(ctx, code::kOk);
}
