// Sound and loading commands. The sound commands only write the channels' request and fade
// words, which the next sound update applies; the two loads read an entry of bank 2 into the
// package thumbnail or, decompressed, into the voice level table.
#include <fmt/format.h>

#include <algorithm>

#include "rex/core/call.h"
#include "title/render2d/globals.h"
#include "title/script/callees.h"
#include "title/script/commands.h"
#include "title/script/operands.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"

using namespace quarn::script;
using quarn::sound::SoundChannel;

namespace {

constexpr int32_t kMusicFadeVar = 1083, kSoundFadeVar = 1084;
constexpr int32_t kMusicSoundVar = 2313, kChannel0SoundVar = 2314, kOtherSoundVar = 2315;
constexpr int32_t kLoadBusyFlag = 1820, kHoldFlag = 1208;
constexpr uint32_t kMusicChannel = 4, kAllStreams = 255, kNoSound = 0xFFFF;
constexpr uint32_t kThumbnailOwner = 16, kLevelTableOwner = 12, kDataBank = 2;
constexpr uint32_t kLevelOne = 0x10000;

const ScriptLoad kThumbnailLoad{kThumbnailOwner, kLoadBusyFlag, gScriptThumbLoadState, gScriptThumbLoadRetries};
const ScriptLoad kLevelTableLoad{kLevelTableOwner, kLoadBusyFlag, gScriptLevelLoadState, gScriptLevelLoadRetries};

void Silence(SoundChannel& c) {
  c.requested_sound = -1;
  c.requested_restart = 0;
}

// The fade variables are one-shot: a start or stop that uses one clears it.
void FadeIn(uint8_t* base, SoundChannel& c, int32_t var) {
  uint32_t frames = VarValue(base, var);
  if (frames == 0) return;
  c.fading_in = 1;
  c.fade_in_step = int32_t(uint32_t(uint64_t(uint32_t(c.target_level.get())) * kLevelOne / frames));
  StoreVar(base, var, 0);
}

void FadeOut(uint8_t* base, SoundChannel& c, int32_t var) {
  uint32_t frames = VarValue(base, var);
  if (frames == 0) return;
  c.fading_out = 1;
  c.fade_out_step = int32_t(uint32_t(uint64_t(uint32_t(c.applied_volume.get())) * kLevelOne / frames));
  StoreVar(base, var, 0);
}

int32_t SoundVarOf(uint32_t channel) { return channel == 0 ? kChannel0SoundVar : kOtherSoundVar; }

uint32_t Done(const SoundChannel& c) { return c.finished != 0 || c.active == 0; }
uint32_t DoneWithoutRestart(const SoundChannel& c) {
  return c.requested_restart == 0 && c.start_pending == 0 && (c.finished != 0 || c.active == 0);
}

uint32_t LoaderPoll(PPCContext& ctx, uint8_t* base) { return rex::Call(ctx, base, LoaderCalls().poll).u32(); }

}  // namespace

PPC_FUNC(ScriptCmdChannel4Play) {  // E sound, E (ignored)
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  int32_t sound = o.E();
  o.E();
  if (int32_t(VarValue(base, kMusicSoundVar)) == sound) return;
  StoreVar(base, kMusicSoundVar, uint32_t(sound));
  SoundChannel& c = Channel(base, kMusicChannel);
  c.requested_sound = sound;
  c.requested_mode = 1;
  c.requested_run = 1;
  c.requested_restart = 1;
  FadeIn(base, c, kMusicFadeVar);
}

PPC_FUNC(ScriptCmdChannel4Stop) {
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  StoreVar(base, kMusicSoundVar, kNoSound);
  SoundChannel& c = Channel(base, kMusicChannel);
  Silence(c);
  FadeOut(base, c, kMusicFadeVar);
  SetYield(base, 1);
}

// A play on a busy channel silences it first and requests the new sound on the next frame.
PPC_FUNC(ScriptCmdChannelPlay) {  // u8 channel, E sound, E mode
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t channel = o.U8();
  int32_t sound = o.E(), mode = o.E();
  SoundChannel& c = Channel(base, channel);
  if (mode == 1 && c.requested_sound == sound) return;
  if (c.requested_sound != -1) {
    c.requested_sound = -1;
    c.requested_mode = 0;
    c.requested_run = 0;
    return o.Reexecute();
  }
  c.requested_sound = sound;
  c.requested_mode = mode;
  c.requested_run = 1;
  c.requested_restart = 1;
  c.finished = 0;
  FadeIn(base, c, kSoundFadeVar);
  StoreVar(base, SoundVarOf(channel), mode != 0 ? uint32_t(sound) : kNoSound);
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdChannelStop) {  // u8 channel, 255 for channels 0 and 1
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t channel = o.U8();
  if (channel == kAllStreams) {
    for (uint32_t k = 0; k < 2; ++k) {
      SoundChannel& c = Channel(base, k);
      Silence(c);
      c.requested_mode = 0;
      c.requested_run = 0;
    }
    StoreVar(base, kChannel0SoundVar, kNoSound);
    StoreVar(base, kOtherSoundVar, kNoSound);
    return SetYield(base, 1);
  }
  SoundChannel& c = Channel(base, channel);
  Silence(c);
  c.requested_mode = 0;
  c.requested_run = 0;
  uint32_t frames = VarValue(base, kSoundFadeVar);
  if (c.active_sound != -1 && c.active != 0 && c.finished != 1 && frames != 0) {
    uint64_t step = uint64_t(uint32_t(c.applied_volume.get())) * kLevelOne / frames;
    c.fading_out = 1;
    c.fade_out_step = int32_t(uint32_t(std::max<uint64_t>(step, kLevelOne)));  // at least a level step a frame
  }
  StoreVar(base, kSoundFadeVar, 0);
  StoreVar(base, SoundVarOf(channel), kNoSound);
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdSoundChannelReset) {  // u8 k: channel k + 2 silenced at once
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  SoundChannel& c = Channel(base, o.U8() + 2);
  c.requested_sound = -1;
  c.requested_mode = 0;
  c.requested_run = 0;
  c.requested_restart = 0;
  SetYield(base, 1);
}

PPC_FUNC(ScriptCmdSoundChannelParam) {  // u8 hold: channels 0-2 held or released
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t hold = o.U8();
  SetFlag(ctx, base, kHoldFlag, hold != 0);
  for (uint32_t k = 0; k < 3; ++k) {
    if (Channel(base, k).active != 0) CallOut(ctx, base, Callee::SoundSetChannelParam, k, hold ? 1u : 0u);
  }
}

PPC_FUNC(ScriptCmdSoundChannelState) {  // E query 0-9 into the result word
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  uint32_t query = uint32_t(o.E());
  uint32_t answer;
  switch (query) {
    case 0: answer = rex::GuestRead32(base, gSetting1); break;
    case 1: answer = Done(Channel(base, 2)); break;
    case 2: answer = Done(Channel(base, 4)); break;
    case 3: answer = DoneWithoutRestart(Channel(base, 0)); break;
    case 4: answer = DoneWithoutRestart(Channel(base, 1)); break;
    case 5: answer = rex::GuestRead32(base, gSkipActive); break;
    case 6: answer = CallOut(ctx, base, Callee::SoundGetChannelState, 2u).u32(); break;
    case 7: answer = CallOut(ctx, base, Callee::SoundGetChannelState, 4u).u32(); break;
    case 8: answer = CallOut(ctx, base, Callee::SoundGetChannelState, 0u).u32(); break;
    case 9: answer = CallOut(ctx, base, Callee::SoundGetChannelState, 1u).u32(); break;
    default: return;
  }
  o.t.result = answer;
}

PPC_FUNC(ScriptCmdEffectNext) {  // E cue: the effect-player rotation moves on
  rex::Args a(ctx, base);
  Operands o(ctx, base, a.u32(1));
  CallOut(ctx, base, Callee::SoundNextEffectPlayer, o.E());
}

PPC_FUNC(ScriptCmdLoadThumbnail) {  // E entry of bank 2 into the package thumbnail; waits
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1);
  Operands o(ctx, base, thread);
  int32_t entry = o.E();
  if (LoadHeldByOther(base, kThumbnailLoad)) return o.Reexecute();
  auto start = [&](bool) {
    CallOut(ctx, base, Callee::SoundLoadBankEntry, kDataBank, entry, rex::GuestRead32(base, gSaveThumbnail));
  };
  if (!RunLoad(ctx, base, thread, kThumbnailLoad, start)) o.Reexecute();
}

// The packed read is staged in the image buffer; a failed or short decompression fails the load
// as a failed read does (restarts, then the disc error).
PPC_FUNC(ScriptCmdLoadVoiceLevels) {  // E entry of bank 2, decompressed into the level table; waits
  rex::Args a(ctx, base);
  uint32_t thread = a.u32(1);
  Operands o(ctx, base, thread);
  int32_t entry = o.E();
  if (LoadHeldByOther(base, kLevelTableLoad)) return o.Reexecute();
  uint32_t staging = rex::GuestRead32(base, gDrawImageBuffer);
  auto start = [&](bool) {
    rex::GuestWrite32(base, gScriptLevelDecompressing, 0);
    CallOut(ctx, base, Callee::SoundLoadBankEntry, kDataBank, entry, staging);
  };
  auto poll = [&]() -> uint32_t {
    if (rex::GuestRead32(base, gScriptLevelDecompressing) == 0) {
      uint32_t r = LoaderPoll(ctx, base);
      if (r != 0) return r;
      CallOut(ctx, base, Callee::SoundDecompressBegin, staging, rex::GuestRead32(base, gPackedLoadBuffer));
      if (CallOut(ctx, base, Callee::SoundDecompFailed).u32()) return 2;
      rex::GuestWrite32(base, gScriptLevelDecompressing, 1);
      return 1;
    }
    if (CallOut(ctx, base, Callee::SoundDecompressStep).u32() == 0) return 1;
    rex::GuestWrite32(base, gScriptLevelDecompressing, 0);
    return CallOut(ctx, base, Callee::SoundDecompFailed).u32() ? 2 : 0;
  };
  if (!RunLoad(ctx, base, thread, kLevelTableLoad, start, poll)) o.Reexecute();
}
