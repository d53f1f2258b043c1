/*
 * Makes the guest-memory objects through which the title calls engines and voices. New lays the
 * three method tables on first use, then allocates an object and writes its table address and tag.
 * There is no lock here: AudioSystem calls New and Free while holding its own.
 */
#include "rex/audio/guest_objects.h"

#include <initializer_list>

#include "rex/audio/xaudio2.h"
#include "rex/core/function_table.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/xapi/heap.h"

namespace rex::audio {
namespace {
constexpr uint32_t kTagEngine = 0x58414547;     // 'XAEG'
constexpr uint32_t kTagMastering = 0x58414D56;  // 'XAMV'
constexpr uint32_t kTagSource = 0x58415356;     // 'XASV'
constexpr uint32_t kObjectSize = 16;
}  // namespace

bool GuestObjects::EnsureTables() {
  if (engine_table_) return true;
  auto* heap = rex::GetService<rex::xapi::Heap>();
  if (!heap) return false;
  // Writes one 4-byte guest address per function, in list order. Guest code picks a method by its
  // position, so reordering a list changes which method a call reaches.
  auto fill = [&](std::initializer_list<PPCFunc*> funcs) -> uint32_t {
    uint32_t table = heap->Alloc(uint32_t(4 * funcs.size()), true);
    if (!table) return 0;
    uint32_t i = 0;
    for (PPCFunc* f : funcs) {
      uint32_t addr = rex::GuestAddressOf(base_, f);
      if (!addr) rex::log::Get("audio")->error("XAudio2 method {} has no guest address", i);
      GuestWrite32(base_, table + 4 * i++, addr);
    }
    return table;
  };
  engine_table_ =
      fill({XAudio2Engine_CreateSourceVoice, XAudio2Engine_CreateMasteringVoice, XAudio2Engine_CommitChanges});
  mastering_table_ = fill(
      {XAudio2Voice_GetVoiceDetails, XAudio2Voice_SetVolume, XAudio2Voice_SetOutputMatrix, XAudio2Voice_DestroyVoice});
  // The first four entries match the mastering table, so a method common to both kinds of voice
  // has the same position in either.
  source_table_ = fill({XAudio2Voice_GetVoiceDetails, XAudio2Voice_SetVolume, XAudio2Voice_SetOutputMatrix,
                        XAudio2Voice_DestroyVoice, XAudio2SourceVoice_Start, XAudio2SourceVoice_Stop,
                        XAudio2SourceVoice_SubmitSourceBuffer, XAudio2SourceVoice_FlushSourceBuffers,
                        XAudio2SourceVoice_GetState, XAudio2SourceVoice_SetFrequencyRatio});
  return true;
}

uint32_t GuestObjects::New(Kind kind) {
  auto* heap = rex::GetService<rex::xapi::Heap>();
  uint32_t table = 0;
  if (heap && EnsureTables()) {
    table = kind == Kind::kEngine ? engine_table_ : kind == Kind::kMastering ? mastering_table_ : source_table_;
  }
  // Zero here covers both a missing heap and a table that could not be allocated.
  if (!table) {
    rex::log::Get("audio")->error("XAudio2: no guest heap for a new object");
    return 0;
  }
  uint32_t addr = heap->Alloc(kObjectSize, true);
  if (!addr) return 0;
  GuestWrite32(base_, addr, table);
  uint32_t tag = kind == Kind::kEngine ? kTagEngine : kind == Kind::kMastering ? kTagMastering : kTagSource;
  GuestWrite32(base_, addr + 4, tag);
  return addr;
}

void GuestObjects::Free(uint32_t addr) {
  if (auto* heap = rex::GetService<rex::xapi::Heap>()) {
    // The table address is cleared before the block goes back, because afterwards the memory
    // belongs to the heap.
    GuestWrite32(base_, addr, 0);
    heap->Free(addr);
  }
}

}  // namespace rex::audio
