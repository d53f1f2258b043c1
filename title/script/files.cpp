// Script files in their nine slots: bounds, the header, label and text lookups, and the start
// of a script file's first thread.
#include <fmt/format.h>
#include <cstring>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/core/memory.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"
#include "title/sound/sound.h"

namespace quarn::script {
namespace {

uint32_t FileWord(uint8_t* base, uint32_t addr) {
  const uint8_t* p = rex::GuestHost(base, addr);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Word at byte offset off of the file in buffer `file`, faulting past the buffer.
uint32_t Word(uint8_t* base, uint32_t file, uint64_t off) {
  if (off + 4 > kScriptBufferBytes) Fault(fmt::format("header read at offset {} past the buffer", off));
  return FileWord(base, file + uint32_t(off));
}

}  // namespace

void Fault(const std::string& what) { throw ScriptFault(what); }

ScriptBounds gBounds{};

void FaultRead(uint32_t addr) { Fault(fmt::format("read past the buffer at 0x{:08X}", addr)); }
void FaultPointer(uint32_t addr) { Fault(fmt::format("script pointer 0x{:08X} outside the script buffers", addr)); }

void CaptureBuffers(uint8_t* base) {
  rex::Memory* m = rex::Memory::FromBase(base);
  auto usable = [&](uint32_t b, uint32_t size) {
    return b != 0 && m && m->IsAccessible(b, size, rex::Protect::kReadWrite) ? b : 0;
  };
  for (int s = 0; s < kScriptSlots; ++s) {
    gBounds.buffers[s] = usable(rex::GuestRead32(base, gScriptFiles.addr + 4 * s), kScriptBufferBytes);
  }
  gBounds.vars = usable(rex::GuestRead32(base, gScriptVars), 4 * kScriptVarCount);
  gBounds.flags = usable(rex::GuestRead32(base, gGameFlags), kScriptVarCount / 8);
  gBounds.lastSlot = 0;
  gBounds.windowLo = 0;
}

std::string CheckHeader(uint8_t* base, uint32_t file) {
  if (SlotOf(file) < 0) return "no buffer";
  try {
    uint32_t magic = Word(base, file, 0);
    if ((magic & 0xFFFFFF) != kScriptMagic) return "not a script file";
    if (magic >> 24 != kScriptFormatVersion) return fmt::format("format version {}", magic >> 24);
    uint32_t textTable = Word(base, file, 4);
    uint32_t counts = Word(base, file, 8);
    uint32_t labels = counts & 0xFFFF, texts = counts >> 16;
    if (labels == 0) return "no label 0";
    if (kScriptHeaderBytes + 4 * labels > textTable || uint64_t(textTable) + 4 * texts > kScriptBufferBytes) {
      return "tables past the buffer";
    }
    for (uint32_t i = 0; i < labels; ++i) {
      if (Word(base, file, kScriptHeaderBytes + 4 * uint64_t(i)) >= kScriptBufferBytes)
        return fmt::format("label {} past the buffer", i);
    }
    for (uint32_t i = 0; i < texts; ++i) {
      if (Word(base, file, textTable + 4 * uint64_t(i)) >= kScriptBufferBytes)
        return fmt::format("text {} past the buffer", i);
    }
  } catch (const ScriptFault& f) {
    return f.what();
  }
  return {};
}

uint32_t LabelAddress(uint8_t* base, uint32_t slot, uint32_t label) {
  uint32_t file = BufferBase(int(slot));
  if (file == 0) Fault(fmt::format("slot {} has no buffer", slot));
  uint32_t count = Word(base, file, 8) & 0xFFFF;
  if (label >= count) Fault(fmt::format("label {} of slot {}, which has {}", label, slot, count));
  uint32_t off = Word(base, file, kScriptHeaderBytes + 4 * uint64_t(label));
  if (off >= kScriptBufferBytes) Fault(fmt::format("label {} of slot {} at offset {}", label, slot, off));
  return file + off;
}

uint32_t TextAddress(uint8_t* base, uint32_t slot, uint32_t text) {
  uint32_t file = BufferBase(int(slot));
  if (file == 0) Fault(fmt::format("slot {} has no buffer", slot));
  uint32_t table = Word(base, file, 4);
  uint32_t count = Word(base, file, 8) >> 16;
  if (text >= count) Fault(fmt::format("text {} of slot {}, which has {}", text, slot, count));
  uint32_t off = Word(base, file, table + 4 * uint64_t(text));
  if (off >= kScriptBufferBytes) Fault(fmt::format("text {} of slot {} at offset {}", text, slot, off));
  return file + off;
}

bool ScriptFileName(uint8_t* base, uint32_t file, uint32_t out) {
  char* name = reinterpret_cast<char*>(rex::GuestHost(base, out));
  name[0] = 0;
  if (file >= kScriptFileNameCount) return false;
  uint32_t entry = rex::GuestRead32(base, gScriptFileNames.addr + 4 * file);
  // The table is guest data: an entry must name one of its own texts.
  if (entry - gScriptFileNameText.addr >= gScriptFileNameText.size - kScriptFileNameBytes + 1 ||
      (entry - gScriptFileNameText.addr) % kScriptFileNameBytes != 0) {
    return false;
  }
  static_assert(kScriptFilePrefixBytes + kScriptFileNameBytes <= kScriptFileNameMax);
  std::memcpy(name, rex::GuestHost(base, gScriptFilePrefix), kScriptFilePrefixBytes);
  name[kScriptFilePrefixBytes - 1] = 0;
  size_t len = std::strlen(name);
  std::memcpy(name + len, rex::GuestHost(base, entry), kScriptFileNameBytes);
  name[len + kScriptFileNameBytes - 1] = 0;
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
  rex::GuestStackFrame frame(ctx, kScriptFileNameMax);
  const char* name = reinterpret_cast<const char*>(rex::GuestHost(base, frame.addr()));
  if (!ScriptFileName(base, file, frame.addr())) {
    log->warn("script file {}: no name; nothing started", file);
    rex::Return(ctx, 0);
    return;
  }
  rex::Call(ctx, base, LoaderCalls().load, frame.addr(), buffer);
  rex::GuestWrite32(base, gScriptFileIds.addr + 4 * slot, file);
  std::string bad = CheckHeader(base, buffer);
  if (!bad.empty()) {
    log->warn("script file {} ({}): {}; nothing started", file, name, bad);
    rex::Return(ctx, 0);
    return;
  }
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
