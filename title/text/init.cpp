// Start-up of the message text: the slots, the layout work area and the history, each block
// taken once from the default heap; and the helpers the pipeline shares.
#include <string>

#include "rex/core/call_watch.h"
#include "rex/core/memory.h"
#include "rex/xapi/heap.h"
#include "title/script/opcodes.h"
#include "title/script/script.h"
#include "title/shell/globals.h"
#include "title/text/text.h"
#include "title/text/text_internal.h"

namespace quarn::text {

namespace {

// MsgInit allocates the blocks that the text code reaches through guest globals, and must run
// before slots or history are used. Layout and Slot turn record numbers into references and answer
// a bad number with a warning and null, which callers have to test. TextReader hands out a text's
// bytes one by one and stops at a limit chosen from where the text lies, so a text without an end
// byte cannot run on.
constexpr uint32_t kHeapZeroMemory = 8;
constexpr uint32_t kLooseTextBytes = 4096;  // how far a text outside the script buffers may run

// Never returns 0: a failed allocation is logged and thrown as a thread abort, so MsgInit needs no
// checks of its own. Blocks come zero-filled.
uint32_t Alloc(PPCContext& ctx, uint8_t* base, uint32_t heap, uint32_t size, const char* block) {
  uint32_t addr = rex::Call(ctx, base, HeapAlloc, heap, kHeapZeroMemory, size);
  if (addr == 0) {
    Log()->error("MsgInit: the {} block ({} bytes) could not be allocated; start-up stops", block, size);
    throw rex::GuestThreadAbort(std::string("message text: no memory for ") + block, 0);
  }
  return addr;
}

}  // namespace

const MsgLayout* Layout(uint8_t* base, uint32_t n, const char* who) {
  if (n < kMsgLayoutCount) return &rex::GuestRef<MsgLayout>(base, gMsgLayouts.addr + sizeof(MsgLayout) * n);
  Log()->warn("{}: layout record {} is outside 0..9; refused", who, int32_t(n));
  return nullptr;
}

// Also refuses while gMsgSlots is still 0, that is before MsgInit has stored the block.
MsgSlot* Slot(uint8_t* base, uint32_t n, const char* who) {
  uint32_t slots = Word(base, gMsgSlots);
  if (n < kMsgSlotCount && slots != 0) return &rex::GuestRef<MsgSlot>(base, slots + sizeof(MsgSlot) * n);
  Log()->warn("{}: message slot {} is outside 0..9; refused", who, int32_t(n));
  return nullptr;
}

TextReader::TextReader(uint8_t* base, uint32_t start, const char* who) : base_(base), start_(start), who_(who) {
  limit_ = start + kLooseTextBytes;
  // A start near the top of the address space would wrap the limit round to a small address.
  if (limit_ < start) limit_ = 0xFFFFFFFF;
  // A text of a script file ends at that file's end at the latest.
  if (uint32_t end = script::ScriptFileEnd(start); end != 0) {
    limit_ = end;
    return;
  }
  for (int s = 0; s < kScriptFileSlots; ++s) {
    uint32_t buf = Word(base, gScriptFiles, s);
    // Unsigned subtraction tests both ends at once: a start below the buffer wraps to a huge value
    // and fails.
    if (buf != 0 && start - buf < script::kScriptBufferBytes) {
      limit_ = buf + script::kScriptBufferBytes;
      break;
    }
  }
}

bool TextReader::Byte(uint32_t p, uint8_t* out) {
  // Measured from the start, so an address before the text is refused as well as one past the
  // limit.
  if (p - start_ >= limit_ - start_) {
    Cut(p, "runs past the end of its data without the end byte");
    return false;
  }
  if (!rex::checked::CanRead(base_, p, 1)) {
    Cut(p, "runs into memory that cannot be read");
    return false;
  }
  *out = rex::GuestRead8(base_, p);
  return true;
}

void TextReader::Cut(uint32_t p, const char* what) {
  // One warning a reader is enough, even if the caller keeps asking for bytes after the cut.
  if (logged_) return;
  logged_ = true;
  Log()->warn("{}: the text at {:#x} {} (at {:#x}); it ends there", who_, start_, what, p);
}

}  // namespace quarn::text

using namespace quarn::text;

PPC_FUNC(MsgInit) {
  REX_WATCH_CALL();
  uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
  uint32_t slots = Alloc(ctx, base, heap, kSlotsBytes, "message slots");
  // Stored before the resets, because Slot finds no record until this address is set.
  SetWord(base, gMsgSlots, slots);
  for (uint32_t s = 0; s < kMsgSlotCount; ++s) rex::Call(ctx, base, MsgSlotReset, s);
  for (const auto* g : {&gMsgRevealCount, &gMsgCodeCount, &gMsgLogCharTotal, &gMsgLogWritePos, &gMsgLogEntryCount,
                        &gMsgLogHead, &gMsgLogOldest}) {
    SetWord(base, *g, 0);
  }
  struct Block {
    const rex::GuestGlobal& global;
    uint32_t bytes;
    const char* name;
  };
  const Block blocks[] = {
      {gMsgCodes, kCodesBytes, "codes"},
      {gMsgCharWords, kCharWordsBytes, "charWords"},
      {gMsgCharMetrics, kCharMetricsBytes, "charMetrics"},
      {gMsgCharPositions, kCharPositionsBytes, "charPositions"},
      {gMsgCharAttributes, kMsgSlotGlyphs, "charAttributes"},
      {gMsgCharClasses, kMsgSlotGlyphs, "charClasses"},
      {gMsgLogEntryStart, 4 * kMsgLogEntries, "entryStart"},
      {gMsgLogEntryLength, 4 * kMsgLogEntries, "entryLength"},
      {gMsgLogEntryHeight, 4 * kMsgLogEntries, "entryHeight"},
      {gMsgLogEntryVoice, 4 * kMsgLogEntries, "entryVoice"},
      {gMsgLogEntrySnapshot, 4 * kMsgLogEntries, "entrySnapshot"},
      {gMsgLogRingCodes, 2 * kMsgLogRing, "ringCodes"},
      {gMsgLogRingPositions, 4 * kMsgLogRing, "ringPositions"},
      {gMsgLogRingMetrics, 4 * kMsgLogRing, "ringMetrics"},
      {gMsgLogRingAttributes, kMsgLogRing, "ringAttributes"},
  };
  // Each address is stored as soon as its block exists; an abort midway leaves the later globals
  // unwritten.
  for (const Block& b : blocks) SetWord(base, b.global, Alloc(ctx, base, heap, b.bytes, b.name));
}
