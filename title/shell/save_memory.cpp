// Save memory: the slot records, the current snapshot and its scratch copy, the history ring, the
// slot thumbnails, the record seal and the rolling saves.
#include <algorithm>

#include "rex/core/call.h"
#include "rex/xapi/heap.h"
#include "rex/xapi/records.h"
#include "title/render2d/render2d.h"
#include "title/script/thread.h"
#include "title/shell/save_internal.h"
#include "title/shell/save_platform.h"

using namespace quarn::shell;
using namespace quarn::shell::save;

namespace {

// Everything here passes through the one record at gSnapshot: a capture fills it from script
// variables, flags and the main script thread, an apply writes it back, and the slot, scratch and
// history calls copy whole records to or from it. GameSaveInit has to run first, because the
// thumbnails, the history ring and the file image sit behind pointers that it allocates. A rolling
// save chains the steps: copy the snapshot into a slot, stamp it from gClock, seal it, read its
// thumbnail. GameSlotCheck later recomputes the seal and marks a record that no longer matches.
constexpr uint32_t kHeapZeroMemory = 8;
constexpr uint32_t kMainThreadVar = 1704;
constexpr uint32_t kVarPlayTime = 2304, kVar2300 = 2300, kVar2303 = 2303;

uint32_t VarAddr(uint8_t* base, uint32_t n) { return Word(base, gScriptVars) + 4 * n; }
uint32_t FlagAddr(uint8_t* base, uint32_t byte) { return Word(base, gGameFlags) + byte; }

// The length is in bytes for both kinds, while `first` counts flag bytes or 4-byte variables. So
// 1200 bytes from variable 300 are variables 300 to 599, and 3600 bytes from 2300 reach variable
// 3199.
struct Range {
  uint32_t record;  // offset in the slot record
  bool flags;       // flag bytes, else script variables
  uint32_t first;   // first flag byte or variable
  uint32_t bytes;
};
// The progress ranges of a snapshot, copied as raw bytes both ways.
constexpr Range kRanges[] = {
    {slot::kFlagsA, true, 50, 50},
    {slot::kFlagsB, true, 300, 100},
    {slot::kVarsA, false, 300, 1200},
    {slot::kVarsB, false, 2300, 3600},
};
uint32_t RangeAddr(uint8_t* base, const Range& r) { return r.flags ? FlagAddr(base, r.first) : VarAddr(base, r.first); }

bool InSavedGroups(uint16_t group) { return group >= 4 && group <= 6; }

// The main script thread when variable 1704 names one of groups 4 to 6; 0 otherwise.
uint32_t SavedThread(uint8_t* base) {
  uint32_t t = Var(base, kMainThreadVar);
  if (!t) return 0;
  // The variable is plain script data, so its value is tested before it is used as an address.
  if (!rex::checked::CanRead(base, t, sizeof(ScriptThread))) {
    Log()->warn("script variable {} holds {:#010x}, not a script thread; its position is not kept", kMainThreadVar, t);
    return 0;
  }
  uint16_t group = ScriptThreadGroup(rex::GuestRef<ScriptThread>(base, t));
  return InSavedGroups(group) ? t : 0;
}

uint32_t ScriptFile(uint8_t* base, uint32_t slot) { return Word(base, gScriptFiles, slot); }

// Script addresses are stored as offsets into their script buffer, so the position stays usable
// when the buffer has another address at apply time. The early return writes nothing, which leaves
// the thread part zero as GameCaptureSnapshot cleared it; an apply then leaves the running thread
// alone.
void CaptureThread(uint8_t* base, uint32_t t) {
  const auto& th = rex::GuestRef<ScriptThread>(base, t);
  uint32_t snap = gSnapshot.addr;
  uint32_t slot = ScriptThreadSlot(th);
  uint32_t depth = th.call_depth;
  if (slot >= uint32_t(kScriptFileSlots) || depth > uint32_t(kScriptCallDepth)) {
    Log()->error("main script thread with slot {} and call depth {}; its position is not kept", slot, depth);
    return;
  }
  uint32_t file = ScriptFile(base, slot);
  // These 16 bytes carry the thread group at +4 and the script slot at +6, which SavedThreadValid
  // reads back.
  Copy(base, snap + slot::kThread, t + offsetof(ScriptThread, run_priority), 16);
  rex::GuestWrite32(base, snap + slot::kScriptOffset, th.script_ptr - file);
  // Without a loop both fields keep the zeros of the cleared snapshot, and ApplyThread takes a
  // loop offset of 0 to mean no loop.
  if (th.loop_owner != 0u) {
    rex::GuestWrite32(base, snap + slot::kLoopCounter, th.loop_counter);
    rex::GuestWrite32(base, snap + slot::kLoopOffset, th.loop_owner - file);
  }
  rex::GuestWrite32(base, snap + slot::kCallDepth, depth);
  for (uint32_t i = 0; i < depth; ++i) {
    // The low 16 bits name the script slot of the return address; the word is kept whole so that
    // the upper bits survive.
    uint32_t word = th.return_slots[i];
    uint32_t rslot = word & 0xFFFF;
    // A return slot out of range gives no buffer to subtract, but its word is still stored, so
    // SavedThreadValid refuses the snapshot later.
    uint32_t rfile = rslot < uint32_t(kScriptFileSlots) ? ScriptFile(base, rslot) : 0;
    rex::GuestWrite32(base, snap + slot::kReturnPairs + 8 * i, th.return_addrs[i] - rfile);
    rex::GuestWrite32(base, snap + slot::kReturnPairs + 8 * i + 4, word);
  }
  Copy(base, snap + slot::kDisplayData, t + offsetof(ScriptThread, display_data) + 4 * kScriptDisplayColourWord, 64);
}

// A thread part that the capture never wrote (no main thread of groups 4 to 6 then) is all zeros.
bool SavedThreadEmpty(uint8_t* base) {
  const uint8_t* p = Host(base, gSnapshot.addr + slot::kThread);
  return std::all_of(p, p + (slot::kThreadEnd - slot::kThread), [](uint8_t b) { return b == 0; });
}

// The saved position must point into the script buffers before any of it is used, and the
// saved group must be one the capture keeps: the thread takes it as it stands.
bool SavedThreadValid(uint8_t* base) {
  uint32_t snap = gSnapshot.addr;
  uint32_t group = rex::GuestRead16(base, snap + slot::kThread + 4);
  uint32_t slot = rex::GuestRead16(base, snap + slot::kThread + 6);
  uint32_t offset = rex::GuestRead32(base, snap + slot::kScriptOffset);
  uint32_t loop = rex::GuestRead32(base, snap + slot::kLoopOffset);
  uint32_t depth = rex::GuestRead32(base, snap + slot::kCallDepth);
  const char* bad = nullptr;
  if (!InSavedGroups(uint16_t(group))) bad = "thread group";
  else if (slot >= uint32_t(kScriptFileSlots)) bad = "script slot";
  else if (offset >= kScriptFileBytes) bad = "script offset";
  else if (loop >= kScriptFileBytes) bad = "loop offset";
  else if (depth > uint32_t(kScriptCallDepth)) bad = "call depth";
  // An earlier failure skips this loop, so depth is known to be within kScriptCallDepth before it
  // is used to walk the return pairs.
  for (uint32_t i = 0; !bad && i < depth; ++i) {
    if ((rex::GuestRead32(base, snap + slot::kReturnPairs + 8 * i + 4) & 0xFFFF) >= uint32_t(kScriptFileSlots))
      bad = "return slot";
    else if (rex::GuestRead32(base, snap + slot::kReturnPairs + 8 * i) >= kScriptFileBytes) bad = "return offset";
  }
  if (!bad) return true;
  Log()->error("snapshot refused: its {} is out of range (group {}, slot {}, offset {}, loop {}, depth {})", bad, group,
               slot, offset, loop, depth);
  return false;
}

// Expects a snapshot that SavedThreadValid has accepted, since slots and offsets are used here
// without further tests.
void ApplyThread(uint8_t* base, uint32_t t) {
  auto& th = rex::GuestRef<ScriptThread>(base, t);
  uint32_t snap = gSnapshot.addr;
  // This copy must come first: it puts the saved script slot into the thread, and the next line
  // looks up the buffer by that slot.
  Copy(base, t + offsetof(ScriptThread, run_priority), snap + slot::kThread, 16);
  uint32_t file = ScriptFile(base, ScriptThreadSlot(th));
  th.script_ptr = file + rex::GuestRead32(base, snap + slot::kScriptOffset);
  uint32_t loop = rex::GuestRead32(base, snap + slot::kLoopOffset);
  th.loop_counter = loop ? rex::GuestRead32(base, snap + slot::kLoopCounter) : 0u;
  th.loop_owner = loop ? file + loop : 0u;
  uint32_t depth = rex::GuestRead32(base, snap + slot::kCallDepth);
  th.call_depth = depth;
  // Levels above the saved depth are cleared, so no return address of the interrupted script stays
  // behind.
  for (uint32_t i = 0; i < uint32_t(kScriptCallDepth); ++i) {
    if (i < depth) {
      uint32_t word = rex::GuestRead32(base, snap + slot::kReturnPairs + 8 * i + 4);
      th.return_slots[i] = word;
      th.return_addrs[i] = ScriptFile(base, word & 0xFFFF) + rex::GuestRead32(base, snap + slot::kReturnPairs + 8 * i);
    } else {
      th.return_slots[i] = 0u;
      th.return_addrs[i] = 0u;
    }
  }
  Copy(base, t + offsetof(ScriptThread, display_data) + 4 * kScriptDisplayColourWord, snap + slot::kDisplayData, 64);
}

// The live scene variables that follow the restored ones (destination, source).
struct VarCopy {
  // The destinations, 2002 to 2038, lie outside the ranges in kRanges while the sources lie inside
  // them, so an apply has to rebuild the destinations from the restored values.
  uint16_t dst, src;
};
constexpr VarCopy kSceneVarCopies[] = {
    {2002, 2314}, {2003, 2315}, {2005, 2313}, {2006, 2322}, {2007, 2323}, {2008, 2324}, {2009, 2325}, {2010, 2407},
    {2011, 2427}, {2012, 2447}, {2013, 2467}, {2014, 2609}, {2015, 2629}, {2016, 2649}, {2017, 2669}, {2018, 2689},
    {2019, 2709}, {2020, 2729}, {2021, 2749}, {2022, 2560}, {2023, 2561}, {2024, 2562}, {2025, 2563}, {2026, 2565},
    {2027, 2566}, {2028, 2567}, {2029, 2568}, {2030, 2569}, {2031, 2570}, {2032, 2571}, {2033, 2572}, {2034, 2573},
    {2035, 2574}, {2036, 2575}, {2037, 2576}, {2038, 2577},
};

// The first check keeps bits 4 to 11 of the addend plus the byte sum, the second is the mask XORed
// with every byte. With addend 0x35 and mask 0xA7, a single nonzero byte 0x10 gives 0x45 >> 4 = 4
// and 0xB7. The stored check bytes must stay outside the summed bytes, or writing them would
// change the result.
void SealSums(uint8_t* base, uint32_t rec, uint8_t& a, uint8_t& b) {
  const uint8_t* p = Host(base, rec);
  uint32_t sum = 0;
  uint8_t x = 0;
  for (uint32_t i = slot::kCheckedFrom; i < kSaveSlotBytes; ++i) {
    sum += p[i];
    x ^= p[i];
  }
  a = uint8_t((Word(base, gSlotSealConstants, 0) + sum) >> 4);
  b = uint8_t(Word(base, gSlotSealConstants, 1) ^ x);
}

// A cleared record has zero check bytes, but the sums over zeros are 3 and 0xA7, so an unused slot
// would count as damaged without this test.
bool RecordEmpty(uint8_t* base, uint32_t rec) {
  const uint8_t* p = Host(base, rec);
  for (uint32_t i = slot::kCheckedFrom; i < kSaveSlotBytes; ++i)
    if (p[i]) return false;
  return true;
}

void ClearWords(uint8_t* base) {
  SetWord(base, gHistorySnapshotIndex, 0);
  SetWord(base, gSaveReservedA, 0);
  SetWord(base, gSaveReservedB, 0);
  SetWord(base, gRollingSlotCount, 0);
}

}  // namespace

// The buffers come back zeroed through the heap flag. Each call allocates anew and replaces the
// pointers, so this belongs to start-up; GameSaveClear empties the same buffers for reuse.
PPC_FUNC(GameSaveInit) {
  ClearWords(base);
  uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
  auto alloc = [&](uint32_t size) -> uint32_t { return rex::Call(ctx, base, HeapAlloc, heap, kHeapZeroMemory, size); };
  SetWord(base, gSlotThumbnails, alloc(kThumbCount * kThumbBytes));
  SetWord(base, gHistorySnapshots, alloc(kHistorySnapshotCount * kSaveSlotBytes));
  SetWord(base, gSaveFileBuffer, alloc(savefile::kBytes));
  SetWord(base, gSaveThumbnail, alloc(kSaveThumbnailBytes));
}

PPC_FUNC(GameSaveClear) {
  ClearWords(base);
  Zero(base, Word(base, gSlotThumbnails), kThumbCount * kThumbBytes);
  Zero(base, Word(base, gHistorySnapshots), kHistorySnapshotCount * kSaveSlotBytes);
  // One call clears three records because they are adjacent: 0x82702FC0 + 100 * 6144 is
  // 0x82798FC0, the snapshot, and 6144 further is the scratch copy at 0x8279A7C0. Moving one of
  // them breaks this.
  Zero(base, gSaveSlots.addr, gSaveSlots.size + gSnapshot.size + gSnapshotScratch.size);
  Zero(base, gSystemBlock.addr, gSystemBlock.size);
  Zero(base, FileImage(base), savefile::kBytes);
}

PPC_FUNC(GameCaptureSnapshot) {
  uint32_t snap = gSnapshot.addr;
  // Clearing first matters for the thread part: when no thread is captured, its zeros are what
  // tells GameApplySnapshot so.
  Zero(base, snap, kSaveSlotBytes);
  rex::GuestWrite8(base, snap + slot::kState, slot::kValid);
  // These three header values repeat variables that the range from 2300 to 3199 also holds. An
  // apply restores them from the range, not from here.
  rex::write_le32(Host(base, snap + slot::kPlayTime), Var(base, kVarPlayTime));
  rex::write_le16(Host(base, snap + slot::kVar2300), uint16_t(Var(base, kVar2300)));
  rex::GuestWrite8(base, snap + slot::kVar2303, uint8_t(Var(base, kVar2303)));
  for (const auto& r : kRanges) Copy(base, snap + r.record, RangeAddr(base, r), r.bytes);
  if (uint32_t t = SavedThread(base)) CaptureThread(base, t);
}

// Returns 1 when applied, or 0 with the game state untouched when the saved thread position is
// refused.
PPC_FUNC(GameApplySnapshot) {
  uint32_t t = SavedThread(base);          // tested before anything changes
  // This has to precede the validity test, because an all-zero part has group 0 and would be
  // refused along with the progress data.
  if (t && SavedThreadEmpty(base)) t = 0;  // nothing was captured: the thread stays as it is
  if (t && !SavedThreadValid(base)) return rex::Return(ctx, 0);
  uint32_t snap = gSnapshot.addr;
  for (const auto& r : kRanges) Copy(base, RangeAddr(base, r), snap + r.record, r.bytes);
  if (t) ApplyThread(base, t);
  // Runs after the ranges are back, since each source is one of the restored variables.
  for (const auto& c : kSceneVarCopies) SetVar(base, c.dst, Var(base, c.src));
  rex::Return(ctx, 1);
}

// Slot 100 or a negative number resolves to gSnapshot itself, so the copy then changes nothing;
// GameLoadSlot behaves alike.
PPC_FUNC(GameStoreSlot) {
  rex::Args a(ctx, base);
  if (uint32_t rec = SlotAddr(a.s32(1), "GameStoreSlot")) Copy(base, rec, gSnapshot.addr, kSaveSlotBytes);
}

PPC_FUNC(GameLoadSlot) {
  rex::Args a(ctx, base);
  if (uint32_t rec = SlotAddr(a.s32(1), "GameLoadSlot")) Copy(base, gSnapshot.addr, rec, kSaveSlotBytes);
}

PPC_FUNC(GameLoadSnapshotCopy) { Copy(base, gSnapshot.addr, gSnapshotScratch.addr, kSaveSlotBytes); }

PPC_FUNC(GameStoreSnapshotCopy) { Copy(base, gSnapshotScratch.addr, gSnapshot.addr, kSaveSlotBytes); }

// The index moves before the copy, so it names the newest entry and is also the return value.
// After a clear the first store goes to entry 1; entry 399 is followed by 0, which overwrites the
// oldest.
PPC_FUNC(GameStoreHistorySnapshot) {
  uint32_t i = Word(base, gHistorySnapshotIndex) + 1;
  if (i >= kHistorySnapshotCount) i = 0;
  SetWord(base, gHistorySnapshotIndex, i);
  Copy(base, Word(base, gHistorySnapshots) + kSaveSlotBytes * i, gSnapshot.addr, kSaveSlotBytes);
  rex::Return(ctx, i);
}

PPC_FUNC(GameLoadHistorySnapshot) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1);
  // A negative entry becomes a large unsigned number, so one comparison covers both ends.
  if (i >= kHistorySnapshotCount) {
    Log()->warn("GameLoadHistorySnapshot: entry {} is outside 0..399; ignored", int32_t(i));
    return;
  }
  Copy(base, gSnapshot.addr, Word(base, gHistorySnapshots) + kSaveSlotBytes * i, kSaveSlotBytes);
}

PPC_FUNC(GameSlotSeal) {
  rex::Args a(ctx, base);
  uint32_t rec = SlotAddr(a.s32(1), "GameSlotSeal");
  uint8_t kind = uint8_t(a.u32(2));
  if (!rec) return;
  // State and kind are written before the sums are taken, so any of them within the summed bytes
  // is counted with its final value.
  rex::GuestWrite8(base, rec + slot::kState, slot::kValid);
  rex::GuestWrite8(base, rec + slot::kKind, kind);
  uint8_t checkA, checkB;
  SealSums(base, rec, checkA, checkB);
  rex::GuestWrite8(base, rec + slot::kCheckA, checkA);
  rex::GuestWrite8(base, rec + slot::kCheckB, checkB);
}

// Returns 1 for an intact or unused record. A mismatch returns 0 and marks the record damaged; a
// slot number out of range returns 0 without marking anything.
PPC_FUNC(GameSlotCheck) {
  rex::Args a(ctx, base);
  uint32_t rec = SlotAddr(a.s32(1), "GameSlotCheck");
  if (!rec) return rex::Return(ctx, 0);
  if (RecordEmpty(base, rec)) return rex::Return(ctx, 1);
  uint8_t checkA, checkB;
  SealSums(base, rec, checkA, checkB);
  if (rex::GuestRead8(base, rec + slot::kCheckA) == checkA && rex::GuestRead8(base, rec + slot::kCheckB) == checkB)
    return rex::Return(ctx, 1);
  rex::GuestWrite8(base, rec + slot::kState, slot::kDamaged);
  rex::Return(ctx, 0);
}

// The results are dropped: the outcome is the damaged mark left in each failing record.
PPC_FUNC(GameCheckAllSlots) {
  for (uint32_t n = 0; n < uint32_t(kSaveSlotCount); ++n) rex::Call(ctx, base, GameSlotCheck, n);
}

PPC_FUNC(GameReadClock) {
  rex::GuestStackFrame frame(ctx, sizeof(rex::xapi::X_SYSTEMTIME));
  rex::Call(ctx, base, GetLocalTime, frame.addr());
  const auto& st = rex::GuestRef<rex::xapi::X_SYSTEMTIME>(base, frame.addr());
  const uint16_t words[6] = {st.year, st.month, st.day, st.hour, st.minute, st.second};
  for (int i = 0; i < 6; ++i) SetWord(base, gClock, words[i], i);
}

// Uses the time in gClock as it stands, so GameReadClock has to be called beforehand.
PPC_FUNC(GameSlotStampHeader) {
  rex::Args a(ctx, base);
  uint32_t rec = SlotAddr(a.s32(1), "GameSlotStampHeader");
  if (!rec) return;
  uint8_t* p = Host(base, rec + slot::kStamp);
  p[0] = uint8_t(Word(base, gClock, 1));       // month
  p[1] = uint8_t(Word(base, gClock, 2));       // day
  p[2] = uint8_t(Word(base, gClock, 3));       // hour
  p[3] = uint8_t(Word(base, gClock, 4));       // minute
  // Adding 48 equals subtracting 2000 modulo 256: 2024 + 48 is 2072, whose low byte is 24.
  p[4] = uint8_t(Word(base, gClock, 0) + 48);  // year - 2000
  p[5] = uint8_t(Word(base, gClock, 5));       // second
}

PPC_FUNC(GameReadSlotThumbnail) {
  rex::Args a(ctx, base);
  if (uint32_t thumb = ThumbAddr(base, a.s32(1), "GameReadSlotThumbnail"))
    rex::Call(ctx, base, DrawReadThumbnail, thumb);
}

PPC_FUNC(GameDrawSlotThumbnail) {
  rex::Args a(ctx, base);
  uint32_t thumb = ThumbAddr(base, a.s32(1), "GameDrawSlotThumbnail");
  uint32_t tex = a.u32(2), x = a.u32(3), y = a.u32(4);
  if (thumb) rex::Call(ctx, base, DrawSlotUploadRect, thumb, tex, kThumbWidth, kThumbHeight, x, y, kThumbPitch);
}

// Rolling slots run from oldest to newest, and gRollingSlotCount is both the number in use and the
// next free slot.
PPC_FUNC(GameSaveToRollingSlot) {
  rex::Args a(ctx, base);
  uint32_t kind = a.u32(1);
  uint32_t count = Word(base, gRollingSlotCount);
  if (count > uint32_t(kRollingSlotCount)) {
    Log()->error("rolling slot count {} is past {}; taken as full", count, kRollingSlotCount);
    count = kRollingSlotCount;
  }
  if (count == uint32_t(kRollingSlotCount)) {
    // When full, slot 0 is dropped and the rest move down one, which frees the last slot. The
    // areas overlap, which Copy permits because it uses memmove. The thumbnails shift in the same
    // way to stay paired with their records.
    Copy(base, gSaveSlots.addr, gSaveSlots.addr + kSaveSlotBytes, (kRollingSlotCount - 1) * kSaveSlotBytes);
    uint32_t thumbs = Word(base, gSlotThumbnails);
    if (thumbs) Copy(base, thumbs, thumbs + kThumbBytes, (kRollingSlotCount - 1) * kThumbBytes);
    count = kRollingSlotCount - 1;
  }
  Copy(base, gSaveSlots.addr + kSaveSlotBytes * count, gSnapshot.addr, kSaveSlotBytes);
  // Stamp and seal act on the slot, not on gSnapshot, so they must follow the copy, which would
  // overwrite them.
  rex::Call(ctx, base, GameSlotStampHeader, count);
  rex::Call(ctx, base, GameSlotSeal, count, kind);
  rex::Call(ctx, base, GameReadSlotThumbnail, count);
  SetWord(base, gRollingSlotCount, count + 1);
}
