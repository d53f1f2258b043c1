#pragma once
// Helpers shared by the output module's sources.
#include <algorithm>
#include <cmath>

#include "rex/audio/xaudio2.h"
#include "rex/xapi/heap.h"
#include "title/pmw/internal.h"
#include "title/pmw/play/output.h"
#include "title/pmw/play/output_data.h"

namespace quarn::pmw {

inline PmwOutput& Output(uint8_t* base) { return rex::GuestRef<PmwOutput>(base, gPmwOutput); }
inline const PmwOutputData& OutData(uint8_t* base) { return rex::GuestRef<PmwOutputData>(base, gPmwOutputData); }
inline PmwVoiceObject& Voice(uint8_t* base, uint32_t voice) { return rex::GuestRef<PmwVoiceObject>(base, voice); }
inline PmwVoiceSlot& Slot(uint8_t* base, uint32_t slot) { return rex::GuestRef<PmwVoiceSlot>(base, slot); }
inline uint32_t SlotAddr(int i) { return gPmwVoiceSlots.addr + uint32_t(i) * uint32_t(sizeof(PmwVoiceSlot)); }

inline void LogOut(PPCContext& ctx, uint8_t* base, OutputTextId id) {
  rex::Call(ctx, base, PmwLog, OutputTextAddr(id));
}

// Formats an engine result into gPmwOutputMessage and logs it.
inline void LogEngineResult(PPCContext& ctx, uint8_t* base, OutputTextId format, uint32_t result) {
  rex::Call(ctx, base, PmwFormat, gPmwOutputMessage.addr, gPmwOutputMessage.size, OutputTextAddr(format), result);
  rex::Call(ctx, base, PmwLog, gPmwOutputMessage.addr);
}

// Holds the output lock for one operation; the operation's result in r3 survives the unlock.
class OutputGuard {
 public:
  OutputGuard(PPCContext& ctx, uint8_t* base) : ctx_(ctx), base_(base) {
    rex::Call(ctx, base, PmwCsEnter, uint32_t(Output(base).lock));
  }
  ~OutputGuard() {
    uint64_t result = ctx_.r3.u64;
    rex::Call(ctx_, base_, PmwCsLeave, uint32_t(Output(base_).lock));
    ctx_.r3.u64 = result;
  }
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;

 private:
  PPCContext& ctx_;
  uint8_t* base_;
};

// The voice object at `addr` when it is valid; otherwise logs `text` and gives null.
inline PmwVoiceObject* ValidVoice(PPCContext& ctx, uint8_t* base, uint32_t addr, OutputTextId text) {
  if (addr == 0 || Voice(base, addr).valid == 0) {
    LogOut(ctx, base, text);
    return nullptr;
  }
  return &Voice(base, addr);
}

// A method of an engine or voice object, through its interface table.
template <typename... A>
uint32_t Method(PPCContext& ctx, uint8_t* base, uint32_t object, uint32_t slot, A... args) {
  return rex::CallIndirect(ctx, base, rex::audio::MethodAddress(base, object, slot), object, args...).u32();
}

struct EngineVoiceState {
  int32_t queued;
  uint64_t played;
};
inline EngineVoiceState GetEngineState(PPCContext& ctx, uint8_t* base, uint32_t engine_voice) {
  rex::GuestStackFrame frame(ctx, sizeof(rex::audio::XAudio2VoiceState));
  std::memset(rex::GuestHost(base, frame.addr()), 0, sizeof(rex::audio::XAudio2VoiceState));
  Method(ctx, base, engine_voice, rex::audio::voice_slot::kGetState, frame.addr());
  auto& s = rex::GuestRef<rex::audio::XAudio2VoiceState>(base, frame.addr());
  return {int32_t(uint32_t(s.buffers_queued)), uint64_t(s.samples_played)};
}

// An operation of an input ring, by its position in the ring's operations table. A voice whose
// channel has no ring sees an empty one.
template <typename... A>
int32_t RingOp(PPCContext& ctx, uint8_t* base, uint32_t ring, PmwOpIndex op, A... args) {
  if (ring == 0) return 0;
  uint32_t fn = rex::GuestRead32(base, rex::GuestRead32(base, ring) + 4 * uint32_t(op));
  return rex::CallIndirect(ctx, base, fn, ring, args...).s32();
}

// Level law: decibels to an amplitude.
inline float LevelAmplitude(uint8_t* base, float level) {
  const PmwOutputData& d = OutData(base);
  if (!(level > float(d.level_floor))) return d.zero_amplitude;
  return float(std::pow(double(d.level_base), double(float(level * float(d.level_exponent_scale)))));
}

}  // namespace quarn::pmw
