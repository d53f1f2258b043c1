// The output module: the engine and mastering voice it was given, its lock, and the voice
// objects with their source voices.
#include "title/pmw/play/output_internal.h"

namespace quarn::pmw {
namespace {

namespace xa = rex::audio;

// Each kind of voice is only its routines: nothing else tests for an engine voice.
void SetRoutines(uint8_t* base, PmwVoiceObject& v) {
  // The choice rests on engine_voice alone, so this must run after the engine has filled that
  // field. Both kinds get the do-nothing finished routine. A clock-driven voice also gets it for
  // halt, so callers can call every routine without testing for 0.
  bool engine = v.engine_voice != 0;
  v.halt_routine = FuncAddr(base, engine ? PmwVoiceEngineHalt : PmwNullServer);
  v.start_routine = FuncAddr(base, engine ? PmwVoiceEngineStart : PmwVoiceClockStart);
  v.run_routine = FuncAddr(base, engine ? PmwVoiceEngineRun : PmwVoiceClockRun);
  v.finished_routine = FuncAddr(base, PmwNullServer);
}

// The kept heap, fetched the first time; 0 when none is obtainable.
uint32_t KeptHeap(PPCContext& ctx, uint8_t* base) {
  PmwOutput& o = Output(base);
  if (o.heap == 0) o.heap = rex::Call(ctx, base, GetProcessHeap).u32();
  return o.heap;
}

// Blocks must return to the allocator they came from. The two hooks are tested separately, here
// and in PmwOutputVoiceCreate, so they have to be set or left at 0 as a pair, and not changed
// while a voice object is alive.
void FreeBlock(PPCContext& ctx, uint8_t* base, uint32_t block) {
  PmwOutput& o = Output(base);
  if (o.free_hook) {
    rex::CallIndirect(ctx, base, uint32_t(o.free_hook), uint32_t(o.free_user), block);
    return;
  }
  uint32_t heap = KeptHeap(ctx, base);
  if (heap) rex::Call(ctx, base, HeapFree, heap, 0u, block);
}

// Lives on the guest stack because the engine reads the format and the send list through guest
// addresses. It is needed only during the creation call.
struct CreateFrame {
  xa::WaveFormatEx format;
  uint8_t pad[4];
  xa::XAudio2VoiceSends sends;
};

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwNullServer) { rex::Return(ctx, 0); }

PPC_FUNC(PmwOutputSetEngine) {
  rex::Args a(ctx, base);
  Output(base).engine = a.u32(1);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputSetMasteringVoice) {
  rex::Args a(ctx, base);
  Output(base).mastering = a.u32(1);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputInit) {
  // The first call sees 1 and does the setup; later calls return 0 at once. The atomic add lets
  // only one of two racing callers through.
  uint32_t count = AtomicWord(base, gPmwOutput.addr + offsetof(PmwOutput, init_count)).add(1);
  if (count != 1) {
    rex::Return(ctx, 0);
    return;
  }
  uint32_t lock = rex::Call(ctx, base, PmwCsInit, gPmwOutput.addr + uint32_t(offsetof(PmwOutput, lock_area)), 32u);
  Output(base).lock = lock;
  if (lock == 0) {
    LogOut(ctx, base, kOtxLockInit);
    rex::ReturnS(ctx, -1);
    return;
  }
  // PmwOutputSetEngine has to come before PmwOutputInit. The lock already exists at this point,
  // even when this check fails.
  if (Output(base).engine == 0) {
    LogOut(ctx, base, kOtxNoEngine);
    rex::ReturnS(ctx, -1);
    return;
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputVoiceCreate) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(1);
  if (out == 0) {
    LogOut(ctx, base, kOtxCreateNullOut);
    rex::ReturnS(ctx, -1);
    return;
  }
  // Cleared before anything can fail, so the caller reads 0 after every later error.
  rex::GuestWrite32(base, out, 0);
  PmwOutput& o = Output(base);
  uint32_t engine = o.engine;
  if (engine == 0) {
    LogOut(ctx, base, kOtxNoEngine);
    rex::ReturnS(ctx, -1);
    return;
  }
  constexpr uint32_t kSize = sizeof(PmwVoiceObject);
  uint32_t block = 0;
  if (o.alloc_hook) {
    block = rex::CallIndirect(ctx, base, uint32_t(o.alloc_hook), uint32_t(o.alloc_user), kSize).u32();
  } else if (uint32_t heap = KeptHeap(ctx, base)) {
    block = rex::Call(ctx, base, HeapAlloc, heap, 8u, kSize).u32();
  }
  if (block == 0) {
    LogOut(ctx, base, kOtxAllocFailed);
    rex::ReturnS(ctx, -1);
    return;
  }
  PmwVoiceObject& v = Voice(base, block);
  // A block from the hook may hold old data. Zeroing sets all levels to 0 and keeps valid at 0
  // until the setup below is done.
  std::memset(&v, 0, sizeof(v));
  v.output_voices[0] = uint32_t(o.mastering);
  v.output_count = 1;
  int32_t hr;
  {
    rex::GuestStackFrame frame(ctx, sizeof(CreateFrame));
    auto& f = rex::GuestRef<CreateFrame>(base, frame.addr());
    std::memset(&f, 0, sizeof(f));
    // Interleaved 16-bit stereo: 2 channels x 2 bytes gives a block of 4, and 48000 x 4 gives
    // 192000 bytes a second. These fields must change together, along with kPmwBlockBytes.
    f.format.format_tag = 1;
    f.format.channels = 2;
    f.format.samples_per_sec = 48000;
    f.format.avg_bytes_per_sec = 192000;
    f.format.block_align = 4;
    f.format.bits_per_sample = 16;
    f.format.size = 18;
    f.sends.output_count = 1;
    // The send list points into the voice object, not this frame, so the array of output voices
    // stays in place after the frame is gone.
    f.sends.output_voices = block + uint32_t(offsetof(PmwVoiceObject, output_voices));
    // The engine writes the new source voice straight into the object's engine_voice. The
    // frequency ratio caps later pitch: at 4, the source can be consumed at up to 4 x 48000 =
    // 192000 frames a second.
    hr = int32_t(Method(ctx, base, engine, xa::engine_slot::kCreateSourceVoice,
                        block + uint32_t(offsetof(PmwVoiceObject, engine_voice)),
                        frame.addr() + uint32_t(offsetof(CreateFrame, format)), uint32_t(o.voice_flags),
                        float(OutData(base).max_frequency_ratio), 0u,
                        frame.addr() + uint32_t(offsetof(CreateFrame, sends)), 0u));
  }
  if (hr < 0) {
    LogEngineResult(ctx, base, kOtxCreateFailed, uint32_t(hr));
    // The block goes back: a failed creation leaves nothing behind.
    std::memset(&v, 0, sizeof(v));
    FreeBlock(ctx, base, block);
    rex::ReturnS(ctx, -1);
    return;
  }
  // Silent until a pan or a level is set.
  rex::Call(ctx, base, PmwVoiceApplyMatrix, block);
  SetRoutines(base, v);
  // Pitch 0: a player applies a pitch only when it is not 0, so a new voice must start at the
  // plain rate (a factor of the level bound, 0, would hold it still).
  const float initial = 1.0f;
  v.valid = 1;
  v.applied_rate = 48000;
  v.requested_rate = 48000;
  v.input_channels = 2;
  v.bits_per_sample = 16;
  v.applied_factor = initial;
  v.requested_factor = initial;
  v.block_limit = INT64_MAX;
  v.frames_per_block = kPmwBlockFrames;
  // Handed out last, so the caller gets the address only of a voice that is fully set up.
  rex::GuestWrite32(base, out, block);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputVoiceCreateLocked) {
  rex::Args a(ctx, base);
  uint32_t out = a.u32(1);
  // The guard keeps r3 across the unlock, so the result of the inner call reaches the caller
  // without being returned again here.
  OutputGuard guard(ctx, base);
  rex::Call(ctx, base, PmwOutputVoiceCreate, out);
}

PPC_FUNC(PmwOutputVoiceFree) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  PmwVoiceObject* v = ValidVoice(ctx, base, voice, kOtxFreeBad);
  if (!v) {
    rex::ReturnS(ctx, -1);
    return;
  }
  // The order matters: halt stops the voice and drops its queued buffers, the short sleep follows,
  // and only then is the source voice destroyed. The halt routine uses engine_voice, so the field
  // is cleared last.
  if (uint32_t engine_voice = v->engine_voice) {
    rex::CallIndirect(ctx, base, uint32_t(v->halt_routine), voice);
    rex::Call(ctx, base, Sleep, 2u);
    Method(ctx, base, engine_voice, xa::voice_slot::kDestroyVoice);
    v->engine_voice = 0;
  }
  // Clears valid before the block goes back, so an old address fails ValidVoice for as long as the
  // memory stays untouched.
  std::memset(v, 0, sizeof(*v));
  FreeBlock(ctx, base, voice);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputVoiceFreeLocked) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  OutputGuard guard(ctx, base);
  rex::Call(ctx, base, PmwOutputVoiceFree, voice);
}

PPC_FUNC(PmwOutputVoiceStartCore) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  OutputGuard guard(ctx, base);
  PmwVoiceObject* v = ValidVoice(ctx, base, voice, kOtxStartBad);
  if (!v) {
    rex::ReturnS(ctx, -1);
    return;
  }
  // Starting only resets the counters and marks the state. No engine call is made here, and the
  // start routine is not called either.
  v->blocks_submitted = 0;
  v->clock_samples = 0;
  v->end_of_input = 0;
  v->state = kVoiceStarting;
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputVoiceStopCore) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  OutputGuard guard(ctx, base);
  PmwVoiceObject* v = ValidVoice(ctx, base, voice, kOtxStopBad);
  if (!v) {
    rex::ReturnS(ctx, -1);
    return;
  }
  v->state = kVoiceStopped;
  v->blocks_submitted = 0;
  // Called under the output lock. Its own result is dropped, since the return below overwrites r3.
  rex::CallIndirect(ctx, base, uint32_t(v->halt_routine), voice);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceEngineHalt) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  PmwVoiceObject& v = Voice(base, voice);
  uint32_t ev = v.engine_voice;
  // Operation set 0 makes the stop take effect at once instead of waiting for PmwOutputCommit. It
  // has to precede the flush, because XAudio2 keeps the buffer being played when a running voice
  // is flushed.
  if (v.started != 0) {
    Method(ctx, base, ev, xa::voice_slot::kStop, 0u, 0u);
    v.started = 0;
  }
  Method(ctx, base, ev, xa::voice_slot::kFlushSourceBuffers);
  // Flushing does not reset the engine's count of played samples, so the count at the halt is kept
  // as a base. With a base of 96000 and a later count of 100800, 4800 samples were played since,
  // 0.1 s at 48000.
  v.position_base = GetEngineState(ctx, base, ev).played;
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwOutputCommit) {
  OutputGuard guard(ctx, base);
  // Applies everything deferred under the shared operation set in one go, so voices changed in the
  // same pass change together. Without an engine it does nothing and still returns 0.
  if (uint32_t engine = Output(base).engine) {
    Method(ctx, base, engine, xa::engine_slot::kCommitChanges, uint32_t(OutData(base).operation_set));
  }
  rex::Return(ctx, 0);
}
