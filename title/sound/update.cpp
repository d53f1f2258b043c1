// The per-frame sound update: targets from the settings, fades, requests, confirmation,
// progress, speaker factors of positioned channels, and the voice level the scene reads.
#include <algorithm>
#include <atomic>

#include "rex/core/call_watch.h"
#include "rex/core/log.h"
#include "rex/crt/crt.h"
#include "title/render2d/render2d.h"
#include "title/script/globals.h"
#include "title/shell/shell.h"
#include "title/sound/sound_internal.h"

using namespace quarn::sound;

namespace {

constexpr uint32_t kVarMessageRules = 1012;
constexpr uint32_t kFlagHoldAll = 1208;
constexpr uint32_t kFlagMuteAll = 1209;
constexpr uint32_t kVarChannel4Length = 2071;
constexpr uint32_t kVarChannel4Position = 2072;
// Length and position variables of channels 0-4 (channel 3 has none).
constexpr uint32_t kTimeVars[kSoundStreamChannels] = {2082, 2084, 2078, 0, kVarChannel4Length};
// First of the four position words X, Y, Z, W of channels 0-2.
constexpr uint32_t kPositionVars[3] = {2364, 2368, 2360};
constexpr int32_t kCornerDistance = 1414;
struct Point {
  int32_t x, y;
};
// Positions of speakers 0, 4, 1, 2, 3 in the listener plane, in the order of the records' factors.
constexpr Point kSpeakerPoints[5] = {{-1000, -1000}, {0, -1414}, {1000, -1000}, {-1000, 1000}, {1000, 1000}};

uint32_t Word(uint8_t* base, uint32_t addr) { return rex::GuestRead32(base, addr); }
bool Flag(PPCContext& ctx, uint8_t* base, uint32_t n) { return rex::Call(ctx, base, GameTestFlag, n).u32() != 0; }
uint32_t State(PPCContext& ctx, uint8_t* base, uint32_t c) {
  return rex::Call(ctx, base, SoundGetChannelState, c).u32();
}

// Distance as the console computes it: 32-bit sum of squares, square root in single precision.
int32_t Distance(PPCContext& ctx, uint8_t* base, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  uint32_t dx = uint32_t(x0) - uint32_t(x1), dy = uint32_t(y0) - uint32_t(y1);
  int32_t sum = int32_t(dx * dx + dy * dy);
  return TruncSaturate(float(rex::CallF(ctx, base, sqrt, double(sum))));
}

void WriteTicks(uint8_t* base, uint32_t c, uint32_t length, uint32_t position, uint32_t time_base) {
  if (!kTimeVars[c]) return;
  SetVar(base, kTimeVars[c], int32_t(length * 60u / time_base));
  SetVar(base, kTimeVars[c] + 1, int32_t(position * 60u / time_base));
}

void ClearTicks(uint8_t* base, uint32_t c) {
  if (c > 2) return;
  SetVar(base, kTimeVars[c], 0);
  SetVar(base, kTimeVars[c] + 1, 0);
}

// Every stop clears the same words; a stop at the end of a fade keeps the hold as the stop leaves it.
void StopActive(PPCContext& ctx, uint8_t* base, uint32_t c) {
  SoundChannel& ch = Channel(base, c);
  ch.fading_out = 0;
  rex::Call(ctx, base, SoundStopChannel, c);
  ch.active = 0;
  ch.active_sound = -1;
  ch.current_sound = -1;
  ch.start_pending = 0;
  ch.stop_cleared = 0;
  ch.finished = 0;
}

void SetVolume(PPCContext& ctx, uint8_t* base, uint32_t c, uint32_t volume) {
  rex::Call(ctx, base, SoundSetChannelVolume, c, volume);
}

// The active sound's level for this frame: its fade in or out, or the target. True when a fade
// out ended (the sound is stopped) and the channel does nothing more this frame.
bool StepLevel(PPCContext& ctx, uint8_t* base, uint32_t c, uint32_t full) {
  SoundChannel& ch = Channel(base, c);
  uint32_t level = ch.current_level;
  bool fade_ended = false;
  if (ch.fading_out) {
    uint32_t step = uint32_t(ch.fade_out_step);
    if (level == 0) {
      StopActive(ctx, base, c);
      ClearTicks(base, c);
      fade_ended = true;
    } else {
      level = step == 0 || step >= level ? 0 : level - step;
    }
  } else if (ch.fading_in) {
    uint64_t next = uint64_t(level) + uint32_t(ch.fade_in_step);  // a huge step must not wrap below the target
    if (next >= full) {
      ch.fading_in = 0;
      level = full;
    } else {
      level = uint32_t(next);
    }
  } else {
    level = full;
  }
  ch.current_level = level;
  ch.applied_volume = int32_t(level >> 16);
  SetVolume(ctx, base, c, level >> 16);
  return fade_ended;
}

// Another sound (or a restart) is asked for while one is active: a held channel stops at once,
// any other fades out first.
void LeaveActiveSound(PPCContext& ctx, uint8_t* base, uint32_t c) {
  SoundChannel& ch = Channel(base, c);
  if (ch.hold == 1) {
    StopActive(ctx, base, c);
    rex::Call(ctx, base, SoundSetChannelParam, c, 0u);
    ClearTicks(base, c);
  } else if (!ch.fading_out) {
    ch.fading_out = 1;
    // At most 16 frames whatever the level.
    if (ch.fading_in) {
      ch.fade_out_step = int32_t(std::max<uint32_t>(ch.current_level >> 4, kSoundLevelOne));
      ch.fading_in = 0;
      ch.fade_in_step = 0;
    } else {
      ch.fade_out_step = int32_t(std::max<uint32_t>(uint32_t(ch.applied_volume) << 12, kSoundLevelOne));
    }
  }
}

// Takes the requested sound unless a start is still waiting to play. False when the request is
// silence: nothing more this frame.
bool TakeRequest(PPCContext& ctx, uint8_t* base, uint32_t c) {
  SoundChannel& ch = Channel(base, c);
  uint32_t state = State(ctx, base, c);
  if (state >= kChannelEnding && state <= kChannelError) ch.start_pending = 0;
  if (ch.start_pending == 1 && ch.started == 0) return true;
  ch.start_pending = 1;
  ch.current_sound = int32_t(ch.requested_sound);
  ch.requested_restart = 0;
  ch.started = 0;
  ch.current_mode = int32_t(ch.requested_mode);
  ch.current_run = int32_t(ch.requested_run);
  SetVolume(ctx, base, c, 0);
  rex::Call(ctx, base, SoundStopChannel, c);
  rex::Call(ctx, base, SoundSetChannelParam, c, 0u);
  if (ch.current_sound < 0) {  // silence asked for: nothing to start
    ch.start_pending = 0;
    ch.started = 1;
    return false;
  }
  rex::Call(ctx, base, SoundRestartChannel, c, int32_t(ch.current_sound), int32_t(ch.current_mode));
  return true;
}

// A started sound becomes the active one once it plays and knows its length. `times`: three
// words of scratch for the channel time's length, position and time base.
void NoteStarted(PPCContext& ctx, uint8_t* base, uint32_t c, uint32_t times) {
  SoundChannel& ch = Channel(base, c);
  const uint32_t length_out = times, position_out = times + 4, base_out = times + 8;
  uint32_t state = State(ctx, base, c);
  if (state != kChannelPlaying && state != kChannelEnding) return;
  rex::Call(ctx, base, SoundGetChannelTime, c, length_out, position_out, base_out);
  uint32_t length = Word(base, length_out);
  if (length == 0) return;
  ch.start_pending = 0;
  ch.started = 1;
  uint32_t ticks = 0;
  if (c == 2 || c == 3) ticks = rex::Call(ctx, base, SoundGetStreamPair2Ticks, c - 2).u32();
  if (c == 4) ticks = rex::Call(ctx, base, SoundGetChannel4Ticks).u32();
  ch.length_ticks = int32_t(ticks);
  ch.time_base = int32_t(Word(base, base_out));
  ch.length_samples = int32_t(length);
  ch.position_samples = 0;
  if (c == 4 && ch.time_base > 1000) {
    SetVar(base, kVarChannel4Length, int32_t(length * 60u / uint32_t(ch.time_base)));
    SetVar(base, kVarChannel4Position, 0);
  }
  ch.active = 1;
  ch.active_sound = int32_t(ch.current_sound);
  ch.finished = 0;
  rex::Call(ctx, base, SoundSetChannelParam, c, ch.current_run == 0 ? 1u : 0u);
  uint32_t volume = ch.fading_in ? 0 : uint32_t(ch.target_level);
  ch.current_level = volume * kSoundLevelOne;
  ch.applied_volume = int32_t(volume);
  SetVolume(ctx, base, c, volume);
}

// The active sound's time into the record and the script's tick variables, and its end.
void FollowActive(PPCContext& ctx, uint8_t* base, uint32_t c, uint32_t times) {
  SoundChannel& ch = Channel(base, c);
  const uint32_t length_out = times, position_out = times + 4, base_out = times + 8;
  rex::Call(ctx, base, SoundGetChannelTime, c, length_out, position_out, base_out);
  uint32_t length = Word(base, length_out);
  if (length != 0) {
    ch.length_samples = int32_t(length);
    ch.position_samples = int32_t(Word(base, position_out));
    ch.time_base = int32_t(Word(base, base_out));
    if (ch.time_base > 1000) WriteTicks(base, c, length, ch.position_samples, ch.time_base);
  }
  if (State(ctx, base, c) == kChannelFinished) {
    if (c <= 2 && ch.time_base >= 1001) WriteTicks(base, c, ch.length_samples, ch.position_samples, ch.time_base);
    // Still active: the next frame sees the request for silence and fades the end out.
    ch.requested_sound = -1;
    ch.current_sound = -1;
    ch.start_pending = 0;
    ch.started = 0;
    ch.finished = 1;
  }
}

void UpdateChannel(PPCContext& ctx, uint8_t* base, uint32_t c, uint32_t times) {
  SoundChannel& ch = Channel(base, c);
  const uint32_t full = uint32_t(ch.target_level) * kSoundLevelOne;
  if (ch.current_level > full) ch.current_level = full;
  rex::Call(ctx, base, SoundComputeChannelLevels, c);
  // The request that ended a fade is taken in the next frame.
  if (ch.active == 1 && StepLevel(ctx, base, c, full)) return;
  if (ch.active == 1 && (ch.active_sound != ch.requested_sound || ch.requested_restart == 1)) {
    LeaveActiveSound(ctx, base, c);
    return;
  }
  if (ch.current_sound != ch.requested_sound && !TakeRequest(ctx, base, c)) return;
  if (ch.start_pending == 1 && ch.started == 0) NoteStarted(ctx, base, c, times);
  if (ch.active == 1) FollowActive(ctx, base, c, times);
}

}  // namespace

PPC_FUNC(SoundUpdate) {
  REX_WATCH_CALL();
  rex::GuestStackFrame frame(ctx, 16);  // the time query's three out-words

  const bool message_rules = Var(base, kVarMessageRules) != 0;
  if (message_rules) {
    uint32_t watched = Word(base, gSoundVoiceChannelSelect) ? 3 : 2;
    rex::GuestWrite32(base, gSoundVoiceActive, uint32_t(int32_t(Channel(base, watched).active)));
  }
  const int32_t voice_active = int32_t(Word(base, gSoundVoiceActive));
  const uint32_t voice_volume = Word(base, gSetting1), music_volume = Word(base, gSetting2);
  const uint32_t effects_volume = Word(base, gSetting3);

  const uint32_t music = music_volume * 50u / 100u;
  uint32_t target4 = music;
  if (voice_active == 1 && voice_volume != 0) {
    if (Word(base, gSetting13)) target4 = target4 * 85u / 100u;
  } else if (Word(base, gSoundMusicDimMode)) {
    target4 = target4 * 40u / 100u;
  }
  // The movie follows the music setting, not the ducked level.
  rex::Call(ctx, base, DrawMovieSetVolume, Word(base, gTitleHasMusicControl) ? music : 0u);

  if (Flag(ctx, base, kFlagMuteAll)) {
    for (uint32_t c = 0; c < 4; ++c) Channel(base, c).target_level = 0;
  } else {
    Channel(base, 0).target_level = int32_t(effects_volume * 50u / 100u);
    Channel(base, 1).target_level = int32_t(effects_volume * 50u / 100u);
    Channel(base, 2).target_level = int32_t(voice_volume * 100u / 100u);
    Channel(base, 3).target_level = int32_t(Word(base, gSetting0) * 100u / 100u);
  }
  if (message_rules) {
    uint32_t speaker = std::min<uint32_t>(Word(base, gTextSpeakerIndex), 31);
    if (Word(base, gSettingsArray32.addr + 4 * speaker) == 0) Channel(base, 2).target_level = 0;
  }
  Channel(base, 4).target_level = int32_t(target4);

  SetVar(base, kVarChannel4Length, 0);
  SetVar(base, kVarChannel4Position, 0);
  SetVar(base, 2080, Channel(base, 2).active_sound);
  SetVar(base, 2081, Channel(base, 2).requested_sound);
  SetVar(base, 2086, Channel(base, 0).active_sound);
  SetVar(base, 2087, Channel(base, 0).requested_sound);
  SetVar(base, 2088, Channel(base, 1).active_sound);
  SetVar(base, 2089, Channel(base, 1).requested_sound);

  for (uint32_t c = 0; c < kSoundStreamChannels; ++c) UpdateChannel(ctx, base, c, frame.addr());

  // Channels 3 and 4 keep their hold; 0-2 are all held while the game holds them.
  const bool hold_all = Flag(ctx, base, kFlagHoldAll) && !Flag(ctx, base, kFlagMuteAll);
  for (uint32_t c = 0; c < 3; ++c) {
    const SoundChannel& ch = Channel(base, c);
    if (hold_all && ch.active == 1 && ch.hold == 0) rex::Call(ctx, base, SoundSetChannelParam, c, 1u);
    if (!hold_all && ch.hold == 1) rex::Call(ctx, base, SoundSetChannelParam, c, 0u);
  }
}

PPC_FUNC(SoundComputeChannelLevels) {
  rex::Args a(ctx, base);
  uint32_t c = a.u32(1);
  if (c > 2) return;
  SoundChannel& ch = Channel(base, c);
  const int32_t x = Var(base, kPositionVars[c]), y = Var(base, kPositionVars[c] + 1);
  const int32_t z = Var(base, kPositionVars[c] + 2), w = Var(base, kPositionVars[c] + 3);
  if (x == kSoundNotPositioned) {
    ch.positioned = 0;
    return;
  }
  // 64-bit sums: position words far outside the plane must not overflow.
  const int64_t d = Distance(ctx, base, x, y, 0, 0);
  ch.positioned = 1;
  // Near the listener every speaker rises by half the distance it is short of a corner.
  int64_t zr = z, wr;
  if (d > kCornerDistance) {
    wr = w - (d - kCornerDistance) / 2;
  } else {
    int64_t h = (kCornerDistance - d) / 2;
    zr = z + h;
    wr = w + h;
  }
  ch.speaker_factors[5] = uint32_t(std::clamp<int64_t>(wr, 0, 1000));
  for (uint32_t k = 0; k < 5; ++k) {
    int64_t half = Distance(ctx, base, x, y, kSpeakerPoints[k].x, kSpeakerPoints[k].y) / 2;
    ch.speaker_factors[k] = uint32_t(std::clamp<int64_t>(zr > half ? zr - half : 0, 0, 1000));
  }
}

PPC_FUNC(SoundGetChannelLevel) {
  rex::Args a(ctx, base);
  uint32_t c = a.u32(1);
  if (c != 2 && c != 3) return rex::Return(ctx, 0);
  const SoundChannel& ch = Channel(base, c);
  if (ch.active != 1 || ch.finished == 1 || ch.position_samples == 0) return rex::Return(ctx, 0);
  const int64_t t = ch.time_base == 0 ? 0 : int64_t(int32_t(6u * uint32_t(ch.position_samples))) / ch.time_base;
  const uint32_t table = Word(base, gPackedLoadBuffer);
  const int64_t sound = ch.active_sound;
  if (!table || t < 0 || sound < 0) return rex::Return(ctx, 0);
  // The table comes from the game data: a sound or a time it does not cover reads as silence.
  const uint32_t count = rex::GuestRead16(base, table);
  const int64_t entry = 4 + 4 * sound;
  int64_t at = -1;
  if (sound < count && entry + 2 <= kPackedLoadBufferBytes) {
    at = 4 + 4 * (int64_t(count) + rex::GuestRead16(base, table + uint32_t(entry))) + (t >> 2);
  }
  if (at < 0 || at >= kPackedLoadBufferBytes) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      rex::log::Get("sound")->warn("SoundGetChannelLevel: sound {} at {} sixths of a second is outside the level table",
                                   sound, t);
    }
    return rex::Return(ctx, 0);
  }
  const uint8_t byte = rex::GuestRead8(base, table + uint32_t(at));
  rex::Return(ctx, (byte >> (2 * (t & 3))) & 3);
}
