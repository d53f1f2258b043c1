// Voice operations (the locked primitives on one voice object) and the voice slots through which
// players reach them.
#include "title/pmw/play/output_internal.h"

namespace quarn::pmw {
namespace {

namespace xa = rex::audio;

// Runs `op` on a valid voice under the output lock; a null or invalid voice is logged and
// gives -1.
template <typename F>
void VoiceOp(PPCContext& ctx, uint8_t* base, uint32_t voice, F op) {
  // The lock is taken before the validity check and held until op has returned, so no other holder
  // can change the voice between the check and the write.
  OutputGuard guard(ctx, base);
  PmwVoiceObject* v = ValidVoice(ctx, base, voice, kOtxVoiceBad);
  if (!v) {
    rex::ReturnS(ctx, -1);
    return;
  }
  int32_t result = op(*v);
  rex::ReturnS(ctx, result);
}

bool IsChannelCount(int32_t n) { return n == 1 || n == 2; }

// A slot operation that forwards to a voice operation only when the slot has a voice.
template <typename... A>
void Forward(PPCContext& ctx, uint8_t* base, uint32_t slot, PPCFunc* op, A... args) {
  // An empty slot answers 0, which a caller cannot tell from success.
  uint32_t voice = Slot(base, slot).voice;
  if (voice == 0) {
    rex::Return(ctx, 0);
    return;
  }
  // The voice takes the slot's place as first argument and the rest keep their positions. The
  // result of op is left as the slot function's own, a -1 for an invalid voice included.
  rex::Call(ctx, base, op, voice, args...);
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

// Voice operations.

PPC_FUNC(PmwVoicePause) {
  rex::Args a(ctx, base);
  VoiceOp(ctx, base, a.u32(1), [](PmwVoiceObject& v) {
    // Only the flag changes here. The next pass acts on it: PmwVoiceEngineRun stops the source
    // voice, and PmwVoiceClockRun stops adding to clock_samples.
    v.paused = 1;
    return 0;
  });
}

PPC_FUNC(PmwVoiceResume) {
  rex::Args a(ctx, base);
  VoiceOp(ctx, base, a.u32(1), [](PmwVoiceObject& v) {
    v.paused = 0;
    return 0;
  });
}

PPC_FUNC(PmwVoiceEndInput) {
  rex::Args a(ctx, base);
  VoiceOp(ctx, base, a.u32(1), [](PmwVoiceObject& v) {
    // Lifts the start threshold and lets a part block at the end be discarded. The run routines
    // clear it again when the voice finishes.
    v.end_of_input = 1;
    return 0;
  });
}

PPC_FUNC(PmwVoiceGetState) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(2);
  VoiceOp(ctx, base, a.u32(1), [&](PmwVoiceObject& v) {
    if (out) rex::GuestWrite32(base, out, uint32_t(int32_t(v.state)));
    return 0;
  });
}

PPC_FUNC(PmwVoiceGetRate) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(2);
  VoiceOp(ctx, base, a.u32(1), [&](PmwVoiceObject& v) {
    // This is the rate last asked for; the engine may still be at applied_rate until
    // PmwVoiceApplyRate runs.
    if (out) rex::GuestWrite32(base, out, uint32_t(int32_t(v.requested_rate)));
    return 0;
  });
}

PPC_FUNC(PmwVoiceGetPosition) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(2);
  VoiceOp(ctx, base, a.u32(1), [&](PmwVoiceObject& v) {
    if (!out) return 0;
    // An engine voice reports the engine's played count less the base: 48000 played with a base of
    // 12000 gives 36000. Without an engine voice the position is what PmwVoiceClockRun has added
    // up. Both are written as 64 bits, so out needs eight bytes.
    if (uint32_t ev = v.engine_voice) {
      uint64_t played = GetEngineState(ctx, base, ev).played;
      // A base above the engine's count would give a negative position.
      if (played < uint64_t(v.position_base)) v.position_base = 0;
      rex::GuestWrite64(base, out, played - uint64_t(v.position_base));
    } else {
      rex::GuestWrite64(base, out, uint64_t(int64_t(v.clock_samples)));
    }
    return 0;
  });
}

PPC_FUNC(PmwVoiceSetRate) {
  rex::Args a(ctx, base);
  int32_t rate = a.s32(2);
  VoiceOp(ctx, base, a.u32(1), [&](PmwVoiceObject& v) {
    // Nothing reaches the engine from here; PmwVoiceApplyRate later compares the request with what
    // it last applied.
    if (v.requested_rate != rate) v.requested_rate = rate;
    return 0;
  });
}

PPC_FUNC(PmwVoiceSetFactor) {
  rex::Args a(ctx, base, rex::FloatArgs(2));
  float factor = a.f(2);
  VoiceOp(ctx, base, a.u32(1), [&](PmwVoiceObject& v) {
    // Written as a negated equality so that a not-a-number on either side counts as a change and
    // is stored.
    if (!(float(v.requested_factor) == factor)) v.requested_factor = factor;
    return 0;
  });
}

PPC_FUNC(PmwVoiceSetChannels) {
  rex::Args a(ctx, base);
  int32_t count = a.s32(2);
  VoiceOp(ctx, base, a.u32(1), [&](PmwVoiceObject& v) {
    // A bad count is logged and leaves the voice's present count in place.
    if (!IsChannelCount(count)) {
      LogOut(ctx, base, kOtxChannels);
      return -1;
    }
    v.input_channels = count;
    return 0;
  });
}

PPC_FUNC(PmwVoiceAttachInput) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1), rings = a.u32(2);
  int32_t count = a.s32(3), cap = a.s32(4);
  OutputGuard guard(ctx, base);
  // Tested ahead of ValidVoice, so a null argument logs its own message and not the bad-voice one.
  if (voice == 0 || rings == 0) {
    LogOut(ctx, base, kOtxAttachNull);
    rex::ReturnS(ctx, -1);
    return;
  }
  PmwVoiceObject* v = ValidVoice(ctx, base, voice, kOtxVoiceBad);
  if (!v) {
    rex::ReturnS(ctx, -1);
    return;
  }
  if (!IsChannelCount(count)) {
    LogOut(ctx, base, kOtxChannels);
    rex::ReturnS(ctx, -1);
    return;
  }
  v->input_rings[0] = rex::GuestRead32(base, rings);
  // The second word is read only for two channels, since a mono caller need not supply one. The
  // unused entry becomes 0.
  v->input_rings[1] = count == 2 ? rex::GuestRead32(base, rings + 4) : 0u;
  v->input_channels = count;
  // The cap is in bytes per channel. It bounds what PmwVoiceReadableBytes reports, and half of it
  // bounds the start threshold.
  v->input_cap = cap;
  rex::Return(ctx, 0);
}

// Voice slots.

PPC_FUNC(PmwOutputReset) {
  uint32_t count = AtomicWord(base, gPmwVoiceSlotInit.addr).add(1);
  // Only the call that raises the count from 0 to 1 goes on. A call that makes it 2 or more must
  // leave at once, or the clearing below would wipe slots in use.
  if (count != 1) return;
  rex::Call(ctx, base, PmwOutputInit);
  std::memset(rex::GuestHost(base, gPmwVoiceSlots), 0, gPmwVoiceSlots.size);
}

PPC_FUNC(PmwOutputAllocVoice) {
  rex::Args a(ctx, base);
  uint32_t rings = a.u32(1);
  int32_t count = a.s32(2);
  // The slot holds two ring references; a wider take would write past them.
  if (!IsChannelCount(count) || rings == 0) {
    LogOut(ctx, base, kOtxTakeChannels);
    rex::Return(ctx, 0);
    return;
  }
  for (int i = 0; i < kPmwVoiceSlots; ++i) {
    uint32_t slot = SlotAddr(i);
    PmwVoiceSlot& s = Slot(base, slot);
    if (s.in_use != 0) continue;
    // Cleared before the create call so that a voice of 0 afterwards shows that none was
    // delivered.
    s = {};
    int32_t result =
        rex::Call(ctx, base, PmwOutputVoiceCreateLocked, slot + uint32_t(offsetof(PmwVoiceSlot, voice))).s32();
    // Both a negative result and a missing voice count as failure. The slot is wiped again and
    // stays free, and the caller gets 0, the same answer as when no slot is free.
    if (result < 0 || s.voice == 0) {
      s = {};
      rex::Return(ctx, 0);
      return;
    }
    rex::Call(ctx, base, PmwVoiceAttachInput, uint32_t(s.voice), rings, count, kPmwVoiceInputCap);
    // The slot keeps its own ring references, which PmwOutputVoiceReadable uses without going
    // through the voice.
    for (int32_t c = 0; c < count; ++c) s.input_rings[c] = rex::GuestRead32(base, rings + 4 * uint32_t(c));
    s.input_channels = count;
    // Set last, because PmwOutputVoiceApply steps any slot in use that has a voice, and this one
    // is complete only now.
    s.in_use = 1;
    rex::Return(ctx, slot);
    return;
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputVoiceRelease) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1);
  PmwVoiceSlot& s = Slot(base, slot);
  if (uint32_t voice = s.voice) {
    // Stopping needs the voice object, so it must come before the free.
    rex::Call(ctx, base, PmwOutputVoiceStopCore, voice);
    rex::Call(ctx, base, PmwOutputVoiceFreeLocked, voice);
    s.voice = 0;
  }
  // Also clears in_use, which makes the slot available to PmwOutputAllocVoice, whether or not it
  // had a voice.
  s = {};
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputVoiceStop) {
  rex::Args a(ctx, base);
  Forward(ctx, base, a.u32(1), PmwOutputVoiceStopCore);
}

PPC_FUNC(PmwOutputVoiceStopIf) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1), flag = a.u32(2);
  if (flag == 0) {
    rex::Return(ctx, 0);
    return;
  }
  Forward(ctx, base, slot, PmwOutputVoiceStopCore);
}

PPC_FUNC(PmwOutputVoiceRun) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1);
  int32_t mode = a.s32(2);
  // Only a mode of exactly 1 starts the voice; 0, 2 or -1 stops it.
  Forward(ctx, base, slot, mode == 1 ? PmwOutputVoiceStartCore : PmwOutputVoiceStopCore);
}

PPC_FUNC(PmwOutputVoiceQuery) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1), out_position = a.u32(2), out_rate = a.u32(3);
  uint32_t voice = Slot(base, slot).voice;
  if (voice == 0) {
    rex::Return(ctx, 0);
    return;
  }
  rex::GuestStackFrame frame(ctx, 16);
  // The position takes bytes 0 to 7 and the rate bytes 8 to 11. The getters write nothing for an
  // invalid voice, so the zeros are what the caller then receives.
  std::memset(rex::GuestHost(base, frame.addr()), 0, 16);
  rex::Call(ctx, base, PmwVoiceGetPosition, voice, frame.addr());
  int32_t result = rex::Call(ctx, base, PmwVoiceGetRate, voice, frame.addr() + 8).s32();
  // Only the low 32 bits are passed on: a position of 0x100000005 is reported as 5.
  if (out_position) rex::GuestWrite32(base, out_position, uint32_t(rex::GuestRead64(base, frame.addr())));
  if (out_rate) rex::GuestWrite32(base, out_rate, rex::GuestRead32(base, frame.addr() + 8));
  rex::ReturnS(ctx, result);
}

PPC_FUNC(PmwOutputVoiceReadable) {
  rex::Args a(ctx, base);
  uint32_t ring = Slot(base, a.u32(1)).input_rings[0];
  // Halving turns bytes into 16-bit samples, so 4096 readable bytes give 2048. Only the first
  // channel's ring is asked.
  rex::Return(ctx, uint32_t(RingOp(ctx, base, ring, kPmwOpAvailable, 1)) >> 1);
}

PPC_FUNC(PmwOutputVoiceLimit) { rex::Return(ctx, 0x7FFFFFFF); }

PPC_FUNC(PmwOutputVoiceIsPlaying) {
  rex::Args a(ctx, base);
  uint32_t voice = Slot(base, a.u32(1)).voice;
  // The test for 0 must come first, as Voice would otherwise be applied to an empty slot. The
  // answer is 2 or 0, not 1.
  rex::Return(ctx, voice != 0 && int32_t(Voice(base, voice).state) == kVoicePlaying ? 2u : 0u);
}

PPC_FUNC(PmwOutputVoiceSetChannels) {
  rex::Args a(ctx, base);
  Forward(ctx, base, a.u32(1), PmwVoiceSetChannels, a.s32(2));
}

PPC_FUNC(PmwOutputVoiceSetRate) {
  rex::Args a(ctx, base);
  Forward(ctx, base, a.u32(1), PmwVoiceSetRate, a.s32(2));
}

PPC_FUNC(PmwOutputVoiceEndInput) {
  rex::Args a(ctx, base);
  Forward(ctx, base, a.u32(1), PmwVoiceEndInput);
}

PPC_FUNC(PmwOutputVoiceSetParam) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1), flag = a.u32(2);
  // This does not go through Forward: a slot without a voice passes 0 on, which VoiceOp logs and
  // answers with -1.
  rex::Call(ctx, base, flag != 0 ? PmwVoicePause : PmwVoiceResume, uint32_t(Slot(base, slot).voice));
}

PPC_FUNC(PmwOutputVoiceGetValue) {
  rex::Args a(ctx, base);
  uint32_t slot = a.u32(1), out_coarse = a.u32(2), out_fine = a.u32(3);
  int32_t pitch = Slot(base, slot).pitch;
  if (out_coarse) rex::GuestWrite32(base, out_coarse, uint32_t(pitch / 100));
  // Division truncates toward zero, so both parts carry the sign: 250 gives 2 and 50, -250 gives
  // -2 and -50. Coarse times 100 plus fine restores the pitch.
  if (out_fine) rex::GuestWrite32(base, out_fine, uint32_t(pitch - pitch / 100 * 100));
  rex::Return(ctx, 0);
}
