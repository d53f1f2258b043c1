#pragma once
// What the message-text and the window commands share.
#include <cstdint>

#include "rex/core/guest.h"
#include "rex/core/ppc_context.h"
#include "title/script/script_internal.h"
#include "title/sound/sound.h"

namespace quarn::script {

sound::SoundChannel& SoundChannelRecord(uint8_t* base, uint32_t n);
// The voice channel asked for silence.
void StopVoice(uint8_t* base);
uint32_t GetVar(uint8_t* base, int32_t n);
void PutVar(uint8_t* base, int32_t n, uint32_t v);
// Script file number of the thread's slot.
uint32_t FileNumber(uint8_t* base, const ScriptThread& t);
// The snapshot a new page takes, with the script pointer on the command so that the snapshot
// resumes there; flag 1288 skips it once.
void PageSnapshot(PPCContext& ctx, uint8_t* base, Operands& o);
// The page's pending texts, then the current text, to the history (unless flag 2483 is set,
// which leaves the pending list as it is).
void HandPageToHistory(PPCContext& ctx, uint8_t* base);
// Interface cue 3 (window open), 4 (cursor move) or 5 (confirm) on the effect players.
void EffectCue(PPCContext& ctx, uint8_t* base, uint32_t n);

}  // namespace quarn::script
