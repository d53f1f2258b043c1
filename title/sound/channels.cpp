// Sound channels: state, time, stop, hold, volume and restart of the five stream players.
#include "title/pmw/play/players.h"
#include "title/sound/sound_internal.h"

using namespace quarn::sound;

namespace {

// Maps channel numbers 0 to 4 onto the stream players: 0 and 1 are the first pair, 2 and 3 the
// second, and 4 stands alone. The SoundGetChannel calls and SoundSetChannelVolume pick the
// matching narrower method or player, while stop, hold and restart work on the player directly.
// Numbers out of range are refused before a player is touched. Length, time and rate are asked for
// only once a player has reached kStateReady, and read as 0 before that. SoundRestartChannel
// replaces a channel's player, so a player handle must not be kept across it.
constexpr int32_t kStateReady = 2;  // from here on a player knows its source's header

// The value in other goes to ChannelCode along with the player's state. Channels 0 and 1 pass
// kChannelNone and the rest kChannelReady, so the two groups are not interchangeable.
uint32_t State(PPCContext& ctx, uint8_t* base, uint32_t player, uint32_t other) {
  return ChannelCode(rex::Call(ctx, base, PmwPlayerGetState, player).s32(), other);
}

// length, position and time_base are guest addresses to write to. All three are zeroed before the
// player is ready, so a caller must check time_base before dividing by it.
void Time(PPCContext& ctx, uint8_t* base, uint32_t player, uint32_t length, uint32_t position, uint32_t time_base) {
  if (rex::Call(ctx, base, PmwPlayerGetState, player).s32() >= kStateReady) {
    rex::GuestWrite32(base, length, rex::Call(ctx, base, PmwPlayerGetSampleCount, player).u32());
    rex::Call(ctx, base, PmwPlayerGetTime, player, position, time_base);
  } else {
    rex::GuestWrite32(base, length, 0);
    rex::GuestWrite32(base, position, 0);
    rex::GuestWrite32(base, time_base, 0);
  }
}

// Gives the source's whole length in sixtieths of a second, rounded down, not the time played:
// 96,000 samples at 48,000 a second give 96,000 * 60 / 48,000 = 120.
uint32_t Ticks(PPCContext& ctx, uint8_t* base, uint32_t player) {
  if (rex::Call(ctx, base, PmwPlayerGetState, player).s32() < kStateReady) return 0;
  uint32_t rate = rex::Call(ctx, base, PmwPlayerGetSampleRate, player).u32();
  // Compared as signed, so a negative error code is refused along with small rates, and the
  // division below never sees 0.
  if (int32_t(rate) <= 1000) return 0;
  return rex::Call(ctx, base, PmwPlayerGetSampleCount, player).u32() * 60u / rate;
}

int32_t Attenuation(PPCContext& ctx, uint8_t* base, uint32_t volume) {
  return rex::Call(ctx, base, SoundVolumeToAttenuation, volume).s32();
}

// The index tests take unsigned values, so a negative number from a guest caller turns huge and
// fails them too.
bool PairIndex(uint32_t i) { return i < 2; }
bool ChannelNumber(uint32_t c) { return c < kSoundStreamChannels; }
bool SpeakerChannel(uint32_t c) { return c < 3; }

}  // namespace

PPC_FUNC(SoundGetStreamPairState) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1);
  rex::Return(ctx, PairIndex(i) ? State(ctx, base, StreamPlayer(base, i), kChannelNone) : kChannelInvalid);
}

PPC_FUNC(SoundGetStreamPair2State) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1);
  rex::Return(ctx, PairIndex(i) ? State(ctx, base, StreamPlayer(base, 2 + i), kChannelReady) : kChannelInvalid);
}

PPC_FUNC(SoundGetChannel4State) { rex::Return(ctx, State(ctx, base, StreamPlayer(base, 4), kChannelReady)); }

// A bad index leaves the three outputs unwritten, unlike a player that is not ready, which gets
// zeros. The caller has to preset them if it may pass one.
PPC_FUNC(SoundGetStreamPairTime) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1);
  if (PairIndex(i)) Time(ctx, base, StreamPlayer(base, i), a.u32(2), a.u32(3), a.u32(4));
}

PPC_FUNC(SoundGetStreamPair2Time) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1);
  if (PairIndex(i)) Time(ctx, base, StreamPlayer(base, 2 + i), a.u32(2), a.u32(3), a.u32(4));
}

PPC_FUNC(SoundGetChannel4Time) {
  rex::Args a(ctx, base);
  Time(ctx, base, StreamPlayer(base, 4), a.u32(1), a.u32(2), a.u32(3));
}

PPC_FUNC(SoundGetStreamPair2Ticks) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1);
  rex::Return(ctx, PairIndex(i) ? Ticks(ctx, base, StreamPlayer(base, 2 + i)) : 0);
}

PPC_FUNC(SoundGetChannel4Ticks) { rex::Return(ctx, Ticks(ctx, base, StreamPlayer(base, 4))); }

PPC_FUNC(SoundGetChannel4Rate) {
  uint32_t player = StreamPlayer(base, 4);
  if (rex::Call(ctx, base, PmwPlayerGetState, player).s32() < kStateReady) return rex::Return(ctx, 0);
  rex::Return(ctx, rex::Call(ctx, base, PmwPlayerGetSampleRate, player).u32());
}

// Stops the player but leaves the channel's hold value alone; SoundStopChannel clears that as
// well.
PPC_FUNC(SoundStopStreamPair) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1);
  if (PairIndex(i)) rex::Call(ctx, base, PmwPlayerStop, StreamPlayer(base, i));
}

PPC_FUNC(SoundSetStreamPair2Volume) {
  rex::Args a(ctx, base);
  uint32_t i = a.u32(1);
  uint32_t volume = a.u32(2);
  if (!PairIndex(i)) return;
  // The attenuation is negated because the player takes a level, where more attenuation means a
  // lower number.
  rex::Call(ctx, base, PmwPlayerSetVolume, StreamPlayer(base, 2 + i), -Attenuation(ctx, base, volume));
}

// Sets a level per speaker by scaling the volume first and converting afterwards. Factors are in
// thousandths: volume 800 with factor 500 gives 400, which is then turned into an attenuation.
// Sources 0 and 1 get the same level, so both are heard from the same place.
PPC_FUNC(SoundSetChannelSurroundLevels) {
  rex::Args a(ctx, base);
  uint32_t c = a.u32(1);
  uint32_t volume = a.u32(2);
  if (!SpeakerChannel(c)) return;
  uint32_t player = StreamPlayer(base, c);
  for (uint32_t k = 0; k < kSoundSpeakerCount; ++k) {
    uint32_t v = volume * uint32_t(Channel(base, c).speaker_factors[k]) / 1000u;
    int32_t level = -Attenuation(ctx, base, v);
    rex::Call(ctx, base, PmwPlayerSetOutputLevel, player, 0u, kFactorSpeakers[k], level);
    rex::Call(ctx, base, PmwPlayerSetOutputLevel, player, 1u, kFactorSpeakers[k], level);
  }
}

// Sends each source channel to its own speaker and writes silence to the others in
// kFactorSpeakers, so that levels left by an earlier surround call do not keep sounding. Sources
// with neither one nor two channels keep the levels they had.
PPC_FUNC(SoundSetChannelStereoLevels) {
  rex::Args a(ctx, base);
  uint32_t c = a.u32(1);
  uint32_t volume = a.u32(2);
  if (!SpeakerChannel(c)) return;
  uint32_t player = StreamPlayer(base, c);
  int32_t on = -Attenuation(ctx, base, volume);
  auto send = [&](uint32_t source, uint32_t speaker, int32_t level) {
    rex::Call(ctx, base, PmwPlayerSetOutputLevel, player, source, speaker, level);
  };
  switch (rex::Call(ctx, base, PmwPlayerGetChannelCount, player).s32()) {
    case 1:  // mono goes to the centre speaker alone
      for (uint32_t speaker : kFactorSpeakers) send(0, speaker, speaker == 4 ? on : kSoundSilent);
      break;
    case 2:
      for (uint32_t speaker : kFactorSpeakers) send(0, speaker, speaker == 0 ? on : kSoundSilent);
      for (uint32_t speaker : kFactorSpeakers) send(1, speaker, speaker == 1 ? on : kSoundSilent);
      break;
    default: break;
  }
}

PPC_FUNC(SoundGetChannelState) {
  rex::Args a(ctx, base);
  uint32_t c = a.u32(1);
  if (c < 2) return rex::Return(ctx, rex::Call(ctx, base, SoundGetStreamPairState, c).u32());
  // The second pair counts from 0, so channel 3 becomes its index 1.
  if (c < 4) return rex::Return(ctx, rex::Call(ctx, base, SoundGetStreamPair2State, c - 2).u32());
  if (c == 4) return rex::Return(ctx, rex::Call(ctx, base, SoundGetChannel4State).u32());
  rex::Return(ctx, kChannelInvalid);
}

PPC_FUNC(SoundGetChannelTime) {
  rex::Args a(ctx, base);
  uint32_t c = a.u32(1);
  uint32_t length = a.u32(2), position = a.u32(3), time_base = a.u32(4);
  if (c < 2) {
    rex::Call(ctx, base, SoundGetStreamPairTime, c, length, position, time_base);
  } else if (c < 4) {
    rex::Call(ctx, base, SoundGetStreamPair2Time, c - 2, length, position, time_base);
  } else if (c == 4) {
    rex::Call(ctx, base, SoundGetChannel4Time, length, position, time_base);
  }
}

PPC_FUNC(SoundStopChannel) {
  rex::Args a(ctx, base);
  uint32_t c = a.u32(1);
  if (!ChannelNumber(c)) return;
  Channel(base, c).hold = 0;
  rex::Call(ctx, base, PmwPlayerStop, StreamPlayer(base, c));
}

PPC_FUNC(SoundSetChannelParam) {
  rex::Args a(ctx, base);
  uint32_t c = a.u32(1);
  uint32_t value = a.u32(2);
  if (!ChannelNumber(c)) return;
  // The value is recorded in the channel as well as sent to the player, and SoundStopChannel puts
  // the record back to 0.
  Channel(base, c).hold = int32_t(value);
  rex::Call(ctx, base, PmwPlayerSetOutputParam, StreamPlayer(base, c), value);
}

PPC_FUNC(SoundSetChannelVolume) {
  rex::Args a(ctx, base);
  uint32_t c = a.u32(1);
  uint32_t volume = a.u32(2);
  if (SpeakerChannel(c)) {
    // Channels 0 to 2 are set speaker by speaker, so the choice between surround and stereo is
    // made afresh at each volume change. A change to positioned is not heard until the next one.
    rex::Call(ctx, base, Channel(base, c).positioned == 1 ? SoundSetChannelSurroundLevels : SoundSetChannelStereoLevels,
              c, volume);
  } else if (c == 3) {
    // The 1 is an index into the second pair, which makes this channel 3.
    rex::Call(ctx, base, SoundSetStreamPair2Volume, 1u, volume);
  } else if (c == 4) {
    rex::Call(ctx, base, PmwPlayerSetVolume, StreamPlayer(base, 4), -Attenuation(ctx, base, volume));
  }
}

// Replaces the channel's player and starts the given sound on it. No volume, speaker level or hold
// value is sent to the new player here, so a caller that needs them has to set them afterwards.
PPC_FUNC(SoundRestartChannel) {
  rex::Args a(ctx, base);
  uint32_t c = a.u32(1);
  uint32_t sound = a.u32(2);
  uint32_t mode = a.u32(3);
  if (!ChannelNumber(c)) return;
  // The old player goes first because the new one is created on the channel's own stream area,
  // which two players must not share.
  rex::Call(ctx, base, PmwPlayerDestroy, StreamPlayer(base, c));
  // The voice flags are set just around the creation of channel 4's player and put back to 0
  // afterwards, so that players created later do not pick them up.
  if (c == 4) rex::Call(ctx, base, PmwSetVoiceFlags, kChannel4VoiceOption);
  uint32_t player = rex::Call(ctx, base, PmwPlayerCreate, 2u, StreamArea(c), kSoundStreamAreaBytes);
  if (c == 4) rex::Call(ctx, base, PmwSetVoiceFlags, 0u);
  rex::GuestWrite32(base, gSoundStreamPlayers.addr + 4 * c, player);
  // Channels 2 and 3 skip this call, so mode has no effect for them.
  if (c != 2 && c != 3) rex::Call(ctx, base, PmwPlayerSetSource, player, mode);
  rex::Call(ctx, base, PmwPlayerStartSource, player, kChannelDirectory[c], sound);
}
