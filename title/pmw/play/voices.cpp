// The voice pass and the voice routines: engine-driven voices move their input rings into the
// sample ring and on to the source voice; clock-driven voices consume input at the rate of the
// performance counter.
#include "title/pmw/files/devices.h"
#include "title/pmw/play/output_internal.h"

namespace quarn::pmw {
namespace {

namespace xa = rex::audio;

int32_t Readable(PPCContext& ctx, uint8_t* base, uint32_t voice) {
  rex::GuestStackFrame frame(ctx, 4);
  rex::Call(ctx, base, PmwVoiceReadableBytes, voice, frame.addr());
  return int32_t(rex::GuestRead32(base, frame.addr()));
}

// While input is still to come a voice waits for a few steps' worth of it.
int32_t StartThreshold(const PmwVoiceObject& v) {
  // The result is in bytes of one channel. At a rate of 48000 it is 2 * 3200 = 6400 bytes, or 3200
  // 16-bit frames, a fifteenth of a second. Half the cap is the ceiling, since Readable never
  // exceeds the cap and a higher threshold might never be met.
  return std::min<int32_t>(2 * (v.applied_rate / 15), v.input_cap / 2);
}

void StartEngineVoice(PPCContext& ctx, uint8_t* base, PmwVoiceObject& v) {
  // XAudio2 holds back calls that carry a nonzero operation set until that set is committed, so
  // voices started in one pass can begin together.
  Method(ctx, base, uint32_t(v.engine_voice), xa::voice_slot::kStart, 0u, uint32_t(OutData(base).operation_set));
  // PmwVoiceEngineRun compares this with paused, so that it starts or stops the source voice only
  // on a change.
  v.started = 1;
}

int64_t QueryCounter(PPCContext& ctx, uint8_t* base, PPCFunc* query, bool& ok) {
  rex::GuestStackFrame frame(ctx, 8);
  // When ok comes back false the returned number means nothing, and the caller must choose its own
  // fallback.
  ok = rex::Call(ctx, base, query, frame.addr()).u32() != 0;
  return int64_t(rex::GuestRead64(base, frame.addr()));
}

}  // namespace
}  // namespace quarn::pmw

using namespace quarn::pmw;

PPC_FUNC(PmwOutputVoiceApply) {
  int count = 0;
  for (int i = 0; i < kPmwVoiceSlots; ++i) {
    PmwVoiceSlot& s = Slot(base, SlotAddr(i));
    if (s.in_use == 0) continue;
    ++count;
    if (uint32_t voice = s.voice) rex::Call(ctx, base, PmwVoiceStep, voice);
  }
  // Runs once after the last voice, not once per voice, and is skipped when no slot is in use.
  if (count > 0) rex::Call(ctx, base, PmwOutputCommit);
}

PPC_FUNC(PmwVoiceStep) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  // Held while the routine runs. The voice routines below depend on that: they use Voice directly,
  // without locking or checking again.
  OutputGuard guard(ctx, base);
  PmwVoiceObject* v = ValidVoice(ctx, base, voice, kOtxStepBad);
  if (!v) {
    rex::ReturnS(ctx, -1);
    return;
  }
  // Each voice carries its own routine addresses, which is how engine-driven and clock-driven
  // voices share this step. A state not listed, or a routine of 0, does nothing and still returns
  // 0.
  uint32_t routine = 0;
  switch (int32_t(v->state)) {
    case kVoiceStarting: routine = v->start_routine; break;
    case kVoicePlaying: routine = v->run_routine; break;
    case kVoiceFinished: routine = v->finished_routine; break;
    default: break;
  }
  if (routine) rex::CallIndirect(ctx, base, routine, voice);
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceReadableBytes) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1), out = a.u32(2);
  PmwVoiceObject& v = Voice(base, voice);
  int32_t amount = v.input_cap;
  int32_t channels = std::min<int32_t>(v.input_channels, 2);
  for (int32_t c = 0; c < channels; ++c) {
    // The emptiest ring decides, so that the channels stay in step: a cap of 8192 with rings
    // holding 6000 and 4000 bytes gives 4000.
    amount = std::min(amount, RingOp(ctx, base, uint32_t(v.input_rings[c]), kPmwOpAvailable, 1));
  }
  rex::GuestWrite32(base, out, uint32_t(std::max(amount, 0)));
}

PPC_FUNC(PmwVoiceApplyRate) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  PmwVoiceObject& v = Voice(base, voice);
  float requested = v.requested_factor, applied = v.applied_factor;
  // A not-a-number never compares equal, so it is applied again.
  if (v.requested_rate != v.applied_rate || !(requested == applied)) {
    // The scale turns a rate into XAudio2's ratio to the source voice's own rate. With a scale of
    // 1/48000, a rate of 24000 and a factor of 1 would give 0.5.
    float ratio = float(float(int32_t(v.requested_rate)) * requested) * float(OutData(base).rate_scale);
    Method(ctx, base, uint32_t(v.engine_voice), xa::voice_slot::kSetFrequencyRatio, ratio,
           uint32_t(OutData(base).operation_set));
    // Remembering what was sent keeps later passes from repeating the call while the request is
    // unchanged.
    v.applied_rate = int32_t(v.requested_rate);
    v.applied_factor = requested;
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceSubmitInput) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  int32_t bytes = a.s32(2);
  PmwVoiceObject& v = Voice(base, voice);
  uint32_t ev = v.engine_voice;
  int32_t frames = bytes / 2;
  int32_t per_block = v.frames_per_block;
  // Rounds up so that a short tail gets a block too: 1000 frames at 256 per block make 3 full
  // blocks and one of 232. A block size of 0 gives no blocks instead of a division by zero.
  int32_t blocks = per_block != 0 ? frames / per_block + (frames % per_block != 0 ? 1 : 0) : 0;
  // Leaves only the room in the engine's queue. With a full queue this is 0 or less and the loop
  // does not run.
  blocks = std::min(blocks, kPmwMaxQueued - GetEngineState(ctx, base, ev).queued);
  for (int32_t i = 0; i < blocks; ++i) {
    int32_t these = std::min(frames, per_block);
    // The block limit holds only while more input may come; after the end of input the remainder
    // goes out regardless.
    if (v.end_of_input == 0 && v.blocks_submitted >= v.block_limit) break;
    if (GetEngineState(ctx, base, ev).queued > kPmwMaxQueued - 1) break;
    // Blocks of the sample ring are reused in turn. XAudio2 reads the samples in place, so a block
    // still queued must not be refilled; kPmwMaxQueued must therefore not exceed kPmwRingBlocks.
    int64_t index = int64_t(v.blocks_submitted) % kPmwRingBlocks;
    int32_t result = rex::Call(ctx, base, PmwVoiceFillBlock, voice, int32_t(index), these).s32();
    // A failed block is not counted, so the next attempt uses the same ring index.
    if (result < 0) break;
    frames -= these;
    v.blocks_submitted = v.blocks_submitted + 1;
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceFillBlock) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  int32_t block = a.s32(2), n = a.s32(3);
  PmwVoiceObject& v = Voice(base, voice);
  // The ring lies inside the voice object, so the object must outlive every buffer queued from it.
  uint32_t block_addr = voice + uint32_t(offsetof(PmwVoiceObject, sample_ring)) + uint32_t(block) * kPmwBlockBytes;
  uint8_t* dst = rex::GuestHost(base, block_addr);
  int32_t left = n;
  int32_t channels = v.input_channels;
  {
    // Regions of both channels, then the split's two parts.
    rex::GuestStackFrame frame(ctx, 4 * sizeof(PmwRegion));
    uint32_t regions = frame.addr(), first = regions + 16, rest = regions + 24;
    auto region = [&](int32_t c) -> PmwRegion& { return rex::GuestRef<PmwRegion>(base, regions + 8 * uint32_t(c)); };
    int32_t kept = std::min(channels, 2);
    // A region is contiguous, so a request that crosses a ring's end takes more than one pass. Two
    // channels may wrap at different places, which cuts the block into up to three pieces; hence
    // more passes for stereo.
    for (int32_t pass = 0; pass < 2 * channels; ++pass) {
      for (int32_t c = 0; c < kept; ++c) {
        // Cleared first, so that a take that writes nothing counts as an empty region.
        region(c) = {0, 0};
        RingOp(ctx, base, uint32_t(v.input_rings[c]), kPmwOpTakeRegion, 1, 2 * left, regions + 8 * uint32_t(c));
      }
      // Every channel's region bounds the frames: a channel that lags is never read past its data.
      int32_t frames = left;
      for (int32_t c = 0; c < kept; ++c) frames = std::min<int32_t>(frames, region(c).length / 2);
      frames = std::max(frames, 0);
      if (channels == 1 || channels == 2) {
        const uint8_t* in0 = frames ? rex::GuestHost(base, region(0).address) : nullptr;
        const uint8_t* in1 = channels == 2 && frames ? rex::GuestHost(base, region(1).address) : nullptr;
        for (int32_t f = 0; f < frames; ++f) {
          // Bytes are copied singly, which keeps the samples' byte order. Every output frame is
          // four bytes, left then right; mono input leaves the right side silent.
          dst[0] = in0[2 * f];
          dst[1] = in0[2 * f + 1];
          dst[2] = in1 ? in1[2 * f] : 0;
          dst[3] = in1 ? in1[2 * f + 1] : 0;
          dst += 4;
        }
      } else {
        // With any other channel count nothing is copied, and the regions taken go back whole.
        frames = 0;
      }
      for (int32_t c = 0; c < kept; ++c) {
        uint32_t ring = v.input_rings[c];
        // Splits each region at the bytes used. If the channels offered 512 and 300 bytes, 150
        // frames were copied: the first region splits into 300 used and 212 unused bytes, the
        // second is used up.
        rex::Call(ctx, base, PmwRingCopy, regions + 8 * uint32_t(c), 2 * frames, first, rest);
        // The used part goes to side 0 as free space for the writer, and the unused part returns
        // to side 1, still readable. Omitting either would lose that part of the ring.
        RingOp(ctx, base, ring, kPmwOpPutRegion, 0, first);
        RingOp(ctx, base, ring, kPmwOpGiveBackRegion, 1, rest);
      }
      left -= frames;
    }
  }
  int32_t result;
  {
    rex::GuestStackFrame frame(ctx, sizeof(xa::XAudio2Buffer));
    auto& b = rex::GuestRef<xa::XAudio2Buffer>(base, frame.addr());
    std::memset(&b, 0, sizeof(b));
    // Counts the frames really written, which may be fewer than n when a ring ran short.
    b.audio_bytes = uint32_t(n - left) * 4;
    b.audio_data = block_addr;
    // XAudio2 is done with the buffer record when the call returns, so it can live in this stack
    // frame; the samples it points to cannot.
    result =
        int32_t(Method(ctx, base, uint32_t(v.engine_voice), xa::voice_slot::kSubmitSourceBuffer, frame.addr(), 0u));
  }
  if (result < 0) LogEngineResult(ctx, base, kOtxSubmitFailed, uint32_t(result));
  rex::ReturnS(ctx, result);
}

PPC_FUNC(PmwVoiceSubmitEnd) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  PmwVoiceObject& v = Voice(base, voice);
  uint32_t ev = v.engine_voice;
  // With a full queue end_submitted stays 0, and PmwVoiceEngineRun tries again on a later pass.
  if (GetEngineState(ctx, base, ev).queued > kPmwMaxQueued - 1) return;
  int32_t result;
  {
    rex::GuestStackFrame frame(ctx, sizeof(xa::XAudio2Buffer));
    auto& b = rex::GuestRef<xa::XAudio2Buffer>(base, frame.addr());
    std::memset(&b, 0, sizeof(b));
    b.flags = xa::kEndOfStream;
    // One stereo frame of 16-bit samples carries the end flag. It lies in the global output data,
    // so it stays valid while queued.
    b.audio_bytes = 4;
    b.audio_data = gPmwOutputData.addr + uint32_t(offsetof(PmwOutputData, end_frame));
    result = int32_t(Method(ctx, base, ev, xa::voice_slot::kSubmitSourceBuffer, frame.addr(), 0u));
  }
  if (result >= 0) {
    v.end_submitted = 1;
  } else {
    LogEngineResult(ctx, base, kOtxEndFailed, uint32_t(result));
  }
}

// Input is counted in frames, like the clock: a block is frames-per-block frames of every
// channel. Once no more input will come the part block at the end goes too, or the voice would
// wait for it for ever.
PPC_FUNC(PmwVoiceDiscardInput) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  int32_t bytes = a.s32(2);
  PmwVoiceObject& v = Voice(base, voice);
  int32_t per_block = v.frames_per_block;
  if (per_block <= 0 || bytes <= 0) return;
  int32_t frames = bytes / 2;
  // With 256 frames per block, 1000 frames are cut to 768 and the other 232 wait for more input.
  // After the end of input all 1000 go.
  int32_t whole = v.end_of_input != 0 ? frames : frames / per_block * per_block;
  if (whole == 0) return;
  int32_t channels = std::min<int32_t>(v.input_channels, 2);
  {
    rex::GuestStackFrame frame(ctx, sizeof(PmwRegion));
    for (int32_t c = 0; c < channels; ++c) {
      uint32_t ring = v.input_rings[c];
      // Taking from the reading side and putting the same region to the writing side consumes the
      // input without looking at it.
      RingOp(ctx, base, ring, kPmwOpTakeRegion, 1, 2 * whole, frame.addr());
      RingOp(ctx, base, ring, kPmwOpPutRegion, 0, frame.addr());
    }
  }
  // Rounded up, so a part block counts as a whole one: 1000 frames at 256 make 4. PmwVoiceClockRun
  // measures the end of playback by this count.
  v.blocks_submitted = v.blocks_submitted + (whole + per_block - 1) / per_block;
}

PPC_FUNC(PmwVoiceEngineStart) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  PmwVoiceObject& v = Voice(base, voice);
  rex::Call(ctx, base, PmwVoiceEngineHalt, voice);
  // Set here so that the paused exit below returns 0 and not whatever the halt left behind.
  rex::Return(ctx, 0);
  if (v.paused != 0) return;
  rex::Call(ctx, base, PmwVoiceApplyRate, voice);
  int32_t amount = Readable(ctx, base, voice);
  // The voice stays in its starting state and is tried again on the next pass. After the end of
  // input any amount will do, even none.
  if (v.end_of_input == 0 && amount < StartThreshold(v)) {
    rex::Return(ctx, 0);
    return;
  }
  rex::Call(ctx, base, PmwVoiceSubmitInput, voice, amount);
  // Blocks are queued before the start. If none got through, the voice still counts as playing,
  // and PmwVoiceEngineRun can start it once something is queued.
  if (v.paused == 0 && GetEngineState(ctx, base, uint32_t(v.engine_voice)).queued != 0) StartEngineVoice(ctx, base, v);
  v.state = kVoicePlaying;
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceEngineRun) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  PmwVoiceObject& v = Voice(base, voice);
  uint32_t ev = v.engine_voice;
  // Measured before submitting and used again at the end, so the voice can finish only in a pass
  // that found no input to begin with.
  int32_t amount = Readable(ctx, base, voice);
  if (amount > 0) rex::Call(ctx, base, PmwVoiceSubmitInput, voice, amount);
  if (v.started == 1 && v.paused == 1) {
    // Stopping a source voice in XAudio2 keeps its queued buffers, so a later start goes on from
    // the same place. Effect tails are allowed to ring out.
    Method(ctx, base, ev, xa::voice_slot::kStop, xa::kPlayTails, uint32_t(OutData(base).operation_set));
    v.started = 0;
  } else if (v.started == 0) {
    if (v.paused == 0 && GetEngineState(ctx, base, ev).queued != 0) StartEngineVoice(ctx, base, v);
  }
  rex::Call(ctx, base, PmwVoiceApplyRate, voice);
  if (v.end_of_input == 1 && amount <= 0) {
    if (v.end_submitted == 0) rex::Call(ctx, base, PmwVoiceSubmitEnd, voice);
    // The end frame sits in the queue as well, so the voice finishes only after everything before
    // it has played.
    if (GetEngineState(ctx, base, ev).queued == 0) {
      // Cleared so that the request does not carry over if the voice is started again.
      v.end_of_input = 0;
      v.state = kVoiceFinished;
    }
  }
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceClockStart) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  PmwVoiceObject& v = Voice(base, voice);
  rex::Return(ctx, 0);
  if (v.paused != 0) return;
  int32_t amount = Readable(ctx, base, voice);
  if (v.end_of_input == 0 && amount < StartThreshold(v)) {
    rex::Return(ctx, 0);
    return;
  }
  rex::Call(ctx, base, PmwVoiceDiscardInput, voice, amount);
  bool ok;
  int64_t frequency = QueryCounter(ctx, base, QueryPerformanceFrequency, ok);
  // A failed query or a frequency of 0 becomes 1, which keeps the division in PmwVoiceClockRun
  // valid.
  v.counter_frequency = ok && frequency > 0 ? frequency : 1;
  int64_t now = QueryCounter(ctx, base, QueryPerformanceCounter, ok);
  v.last_counter = ok ? now : int64_t(v.last_counter) + int32_t(v.applied_rate);
  v.state = kVoicePlaying;
  rex::Return(ctx, 0);
}

PPC_FUNC(PmwVoiceClockRun) {
  rex::Args a(ctx, base);
  uint32_t voice = a.u32(1);
  PmwVoiceObject& v = Voice(base, voice);
  bool ok;
  int64_t now = QueryCounter(ctx, base, QueryPerformanceCounter, ok);
  // If the counter fails, a full second is assumed to have passed; the clamp below cuts that to a
  // sixtieth.
  if (!ok) now = int64_t(v.last_counter) + int64_t(v.counter_frequency);
  int64_t rate = int32_t(v.applied_rate), frequency = v.counter_frequency;
  // Multiplying before dividing keeps the fraction of a second: 100000 ticks at 10000000 per
  // second and a rate of 48000 give 480 samples.
  int64_t elapsed = frequency != 0 ? (now - int64_t(v.last_counter)) * rate / frequency : 0;
  // One pass adds at most a sixtieth of a second, 800 samples at 48000, so a long gap between
  // passes does not make the position leap. A counter that went backwards adds nothing.
  elapsed = std::clamp<int64_t>(elapsed, 0, std::max<int64_t>(rate / 60, 0));
  // Updated while paused too, or the whole pause would count as elapsed time on resuming.
  v.last_counter = now;
  if (v.paused == 0) v.clock_samples = v.clock_samples + elapsed;
  int32_t amount = Readable(ctx, base, voice);
  if (amount > 0) rex::Call(ctx, base, PmwVoiceDiscardInput, voice, amount);
  // Input is discarded ahead of the clock, so empty rings do not yet mean the end. With 4 blocks
  // of 256 frames the clock must first reach 1024 samples.
  if (v.end_of_input == 1 && amount <= 0 &&
      int64_t(v.clock_samples) >= int64_t(v.blocks_submitted) * int32_t(v.frames_per_block)) {
    v.state = kVoiceFinished;
    v.end_of_input = 0;
  }
  rex::Return(ctx, 0);
}
