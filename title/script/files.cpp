// Script files in their nine slots: bounds, the header, label and text lookups, and the start
// of a script file's first thread.
#include <fmt/format.h>
#include <algorithm>
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"
#include "title/pmw/files/streams.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"
#include "title/sound/sound.h"

namespace quarn::script {
namespace {

// Script files are little-endian, so the word is put together byte by byte: 01 02 00 00 reads as
// 513.
uint32_t FileWord(uint8_t* base, uint32_t addr) {
  const uint8_t* p = rex::GuestHost(base, addr);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Word at byte offset off of the file in buffer `file`, faulting past the buffer.
uint32_t Word(uint8_t* base, uint32_t file, uint64_t off) {
  // The offset is 64 bits wide so that a large table offset plus an index cannot wrap back into
  // range. This bounds the read by the buffer only; callers compare with the file's length
  // themselves.
  if (off + 4 > kScriptBufferBytes) Fault(fmt::format("header read at offset {} past the buffer", off));
  return FileWord(base, file + uint32_t(off));
}

}  // namespace

// Faults travel as C++ exceptions. The guest entry points for lookups and expressions catch them
// and answer with a log line and a failure result.
void Fault(const std::string& what) { throw ScriptFault(what); }

// Host-side record of the slot buffers, file lengths and current read window. A windowLo of 0
// means that no window is set.
ScriptBounds gBounds{};

void FaultRead(uint32_t addr) {
  // Within the window's buffer a refused read is one that runs past the file's end.
  int slot = SlotOf(addr);
  if (slot >= 0 && gBounds.windowLo != 0 && BufferBase(slot) == gBounds.windowLo) {
    Fault(fmt::format("read at 0x{:08X}, past the end of the {}-byte script file", addr, gBounds.windowLen));
  }
  Fault(fmt::format("read past the buffer at 0x{:08X}", addr));
}
void FaultPointer(uint32_t addr) { Fault(fmt::format("script pointer 0x{:08X} outside the script buffers", addr)); }

void SetFileLength(int slot, uint32_t length) {
  if (slot < 0 || slot >= kScriptSlots) return;
  // If the slot being read from gets a new file, the window has to follow, or reads would still be
  // bounded by the previous file's length.
  gBounds.lengths[slot] = std::min(length, kScriptBufferBytes);
  if (gBounds.windowLo != 0 && gBounds.windowLo == gBounds.buffers[slot]) gBounds.windowLen = gBounds.lengths[slot];
}

// Takes the guest's pointers once, for the later checks to compare with. A block that is null or
// not fully readable and writable is stored as 0, which the lookups treat as absent.
void CaptureBuffers(uint8_t* base) {
  rex::Memory* m = rex::Memory::FromBase(base);
  auto usable = [&](uint32_t b, uint32_t size) {
    return b != 0 && m && m->IsAccessible(b, size, rex::Protect::kReadWrite) ? b : 0;
  };
  for (int s = 0; s < kScriptSlots; ++s) {
    gBounds.buffers[s] = usable(rex::GuestRead32(base, gScriptFiles.addr + 4 * s), kScriptBufferBytes);
    // A buffer no load has filled yet is taken whole, as the state set-up left it.
    gBounds.lengths[s] = kScriptBufferBytes;
  }
  gBounds.vars = usable(rex::GuestRead32(base, gScriptVars), 4 * kScriptVarCount);
  gBounds.flags = usable(rex::GuestRead32(base, gGameFlags), kScriptVarCount / 8);
  gBounds.lastSlot = 0;
  gBounds.windowLo = 0;
  gBounds.windowLen = 0;
}

// Returns an empty string for a usable file, otherwise the reason for refusing it. The size is
// tested before the first read, and the table extents before their entries, so each step relies on
// the ones above it.
std::string CheckHeader(uint8_t* base, uint32_t file, uint32_t length) {
  if (SlotOf(file) < 0) return "no buffer";
  if (length > kScriptBufferBytes) {
    return fmt::format("file of {} bytes is larger than the {}-byte slot", length, kScriptBufferBytes);
  }
  if (length < kScriptHeaderBytes) return fmt::format("file of {} bytes is shorter than its header", length);
  try {
    uint32_t magic = Word(base, file, 0);
    // The first word carries the mark in its low three bytes and the format version in the top
    // byte.
    if ((magic & 0xFFFFFF) != kScriptMagic) return "not a script file (no QSC mark)";
    if (magic >> 24 != kScriptFormatVersion) return fmt::format("format version {}", magic >> 24);
    uint32_t textTable = Word(base, file, 4);
    uint32_t counts = Word(base, file, 8);
    // One word holds both counts: 0x00020003 means 3 labels and 2 texts.
    uint32_t labels = counts & 0xFFFF, texts = counts >> 16;
    if (labels == 0) return "a label count of 0 (no label 0 to start at)";
    // The label table follows the header directly, and the text table may start no earlier than
    // its end. A gap between the two is accepted.
    const uint64_t labelsEnd = kScriptHeaderBytes + 4 * uint64_t(labels);
    if (labelsEnd > length) {
      return fmt::format("label table of {} entries runs past the end of the {}-byte file", labels, length);
    }
    if (labelsEnd > textTable) return fmt::format("text table at offset {} overlaps the label table", textTable);
    if (uint64_t(textTable) + 4 * texts > length) {
      return fmt::format("text table of {} entries at offset {} runs past the end of the {}-byte file", texts,
                         textTable, length);
    }
    // The table entries are offsets from the start of the file, so each must be below its length;
    // an offset equal to the length is already outside.
    for (uint32_t i = 0; i < labels; ++i) {
      uint32_t off = Word(base, file, kScriptHeaderBytes + 4 * uint64_t(i));
      if (off >= length) return fmt::format("label {} at offset {}, past the end of the {}-byte file", i, off, length);
    }
    for (uint32_t i = 0; i < texts; ++i) {
      uint32_t off = Word(base, file, textTable + 4 * uint64_t(i));
      if (off >= length) return fmt::format("text {} at offset {}, past the end of the {}-byte file", i, off, length);
    }
  } catch (const ScriptFault& f) {
    // A fault raised by Word becomes a reason like the others, so the caller has a single failure
    // path.
    return f.what();
  }
  return {};
}

// Turns a label number into a guest address. The limits are checked on each lookup because the
// file lies in guest memory, and a file refused by CheckHeader can still be sitting in its slot.
uint32_t LabelAddress(uint8_t* base, uint32_t slot, uint32_t label) {
  uint32_t file = BufferBase(int(slot));
  if (file == 0) Fault(fmt::format("slot {} has no buffer", slot));
  uint32_t count = Word(base, file, 8) & 0xFFFF;
  if (label >= count) Fault(fmt::format("label {} of slot {}, which has {}", label, slot, count));
  const uint32_t length = FileLength(int(slot));
  // The entry itself must lie inside the file before it is read: label 2 occupies bytes 8 to 11 of
  // the table, so the file must reach at least 12 bytes past the header.
  if (kScriptHeaderBytes + 4 * uint64_t(label) + 4 > length) {
    Fault(
        fmt::format("label {} of slot {}: the label table runs past the end of the {}-byte file", label, slot, length));
  }
  uint32_t off = Word(base, file, kScriptHeaderBytes + 4 * uint64_t(label));
  if (off >= length) {
    Fault(fmt::format("label {} of slot {} at offset {}, past the end of the {}-byte file", label, slot, off, length));
  }
  return file + off;
}

// Works like LabelAddress, but the table's position comes from the header's second word and the
// count from the upper half of the third.
uint32_t TextAddress(uint8_t* base, uint32_t slot, uint32_t text) {
  uint32_t file = BufferBase(int(slot));
  if (file == 0) Fault(fmt::format("slot {} has no buffer", slot));
  uint32_t table = Word(base, file, 4);
  uint32_t count = Word(base, file, 8) >> 16;
  if (text >= count) Fault(fmt::format("text {} of slot {}, which has {}", text, slot, count));
  const uint32_t length = FileLength(int(slot));
  if (uint64_t(table) + 4 * uint64_t(text) + 4 > length) {
    Fault(fmt::format("text {} of slot {}: the text table runs past the end of the {}-byte file", text, slot, length));
  }
  uint32_t off = Word(base, file, table + 4 * uint64_t(text));
  if (off >= length) {
    Fault(fmt::format("text {} of slot {} at offset {}, past the end of the {}-byte file", text, slot, off, length));
  }
  return file + off;
}

// Gives the address one past the file's last byte, or 0 when the address is in no slot.
uint32_t ScriptFileEnd(uint32_t addr) {
  int slot = SlotOf(addr);
  return slot < 0 ? 0 : BufferBase(slot) + FileLength(slot);
}

// Opens the file just to ask its size and closes it again. A file that cannot be opened and an
// empty one both give 0, so the caller cannot tell them apart.
uint32_t LoaderFileLength(PPCContext& ctx, uint8_t* base, uint32_t name) {
  uint32_t handle = rex::Call(ctx, base, PmwFileOpenWait, name, 0u);
  if (handle == 0) return 0;
  int32_t sectors = rex::Call(ctx, base, PmwFileGetSize, handle).s32();
  uint64_t bytes = 0;
  // The stream is asked for its exact byte size only when the file reports a positive sector
  // count.
  if (sectors > 0) {
    uint32_t stream = rex::GuestRef<pmw::PmwFileHandle>(base, handle).stream;
    bytes = rex::Call(ctx, base, PmwStreamGetByteSize, stream).u64();
  }
  rex::Call(ctx, base, PmwFileClose, handle);
  // Clamping keeps a huge size too large for the slot; plain truncation could make it look small
  // enough to load.
  return uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
}

// Builds prefix plus name at out, which needs room for kScriptFileNameMax bytes. A number or table
// entry that is refused leaves an empty string there.
bool ScriptFileName(uint8_t* base, uint32_t file, uint32_t out) {
  char* name = reinterpret_cast<char*>(rex::GuestHost(base, out));
  name[0] = 0;
  if (file >= kScriptFileNameCount) return false;
  // In the test below, an entry lower than the text block wraps to a large difference, so one
  // comparison covers both ends; the remainder test refuses addresses in the middle of a name.
  uint32_t entry = rex::GuestRead32(base, gScriptFileNames.addr + 4 * file);
  // The table is guest data: an entry must name one of its own texts.
  if (entry - gScriptFileNameText.addr >= gScriptFileNameText.size - kScriptFileNameBytes + 1 ||
      (entry - gScriptFileNameText.addr) % kScriptFileNameBytes != 0) {
    return false;
  }
  static_assert(kScriptFilePrefixBytes + kScriptFileNameBytes <= kScriptFileNameMax);
  std::memcpy(name, rex::GuestHost(base, gScriptFilePrefix), kScriptFilePrefixBytes);
  // Ending the prefix by force keeps strlen inside it. The name then goes at the prefix's real
  // length, which may be shorter than its field.
  name[kScriptFilePrefixBytes - 1] = 0;
  size_t len = std::strlen(name);
  std::memcpy(name + len, rex::GuestHost(base, entry), kScriptFileNameBytes);
  name[len + kScriptFileNameBytes - 1] = 0;
  // An empty name in the table counts as no file, even though the prefix has been written.
  return name[len] != 0;
}

}  // namespace quarn::script

using namespace quarn::script;

PPC_FUNC(ScriptLabelAddress) {  // (slot, label) -> address, 0 for a label the file lacks
  rex::Args a(ctx, base);
  try {
    rex::Return(ctx, LabelAddress(base, a.u32(1), a.u32(2)));
  } catch (const ScriptFault& f) {
    rex::log::Get("script")->warn("label lookup refused: {}", f.what());
    rex::Return(ctx, 0);
  }
}

PPC_FUNC(ScriptTextTableAddress) {  // (slot, text) -> address, 0 for a text the file lacks
  rex::Args a(ctx, base);
  try {
    rex::Return(ctx, TextAddress(base, a.u32(1), a.u32(2)));
  } catch (const ScriptFault& f) {
    rex::log::Get("script")->warn("text lookup refused: {}", f.what());
    rex::Return(ctx, 0);
  }
}

PPC_FUNC(ScriptLoadAndStart) {  // (file number, slot) -> 1 when a thread was started
  rex::Args a(ctx, base);
  uint32_t file = a.u32(1), slot = a.u32(2);
  auto log = rex::log::Get("script");
  uint32_t buffer = BufferBase(int(slot));
  if (buffer == 0 || file >= kScriptFileNameCount) {
    log->warn("script file {} into slot {}: no such file or slot; nothing started", file, slot);
    rex::Return(ctx, 0);
    return;
  }
  // The name is built in a guest stack frame because the loader functions take guest addresses.
  rex::GuestStackFrame frame(ctx, kScriptFileNameMax);
  const char* name = reinterpret_cast<const char*>(rex::GuestHost(base, frame.addr()));
  if (!ScriptFileName(base, file, frame.addr())) {
    log->warn("script file {}: no name; nothing started", file);
    rex::Return(ctx, 0);
    return;
  }
  const uint32_t length = LoaderCalls().length(ctx, base, frame.addr());
  if (length == 0) {
    log->error("script file {} ({}): cannot be opened, or is empty; nothing started", file, name);
    rex::Return(ctx, 0);
    return;
  }
  // An oversized file is never loaded, since it would run past the slot's buffer; CheckHeader then
  // refuses it by length before reading anything.
  if (length <= kScriptBufferBytes) rex::Call(ctx, base, LoaderCalls().load, frame.addr(), buffer);
  // The slot's file number changes even if the header is refused below. EndForFault uses it to
  // name the file in its warnings.
  rex::GuestWrite32(base, gScriptFileIds.addr + 4 * slot, file);
  std::string bad = CheckHeader(base, buffer, length);
  // This has to come before the LabelAddress call at the end, which compares label 0 with the
  // slot's recorded length.
  SetFileLength(int(slot), length);
  if (!bad.empty()) {
    log->error("script file {} ({}): {}; nothing started", file, name, bad);
    rex::Return(ctx, 0);
    return;
  }
  // The thread is taken only after the file has passed its checks, so a refused file uses up no
  // thread record.
  uint32_t thread = AllocThread(base, 0);
  if (thread == 0) {
    log->warn("script file {}: no free thread; nothing started", file);
    rex::Return(ctx, 0);
    return;
  }
  ScriptThread& t = Thread(base, thread);
  t.groupSlot = slot;
  t.scriptPtr = LabelAddress(base, slot, 0);  // the header check vouches for label 0
  rex::Return(ctx, 1);
}
