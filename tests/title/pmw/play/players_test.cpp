// Players over the real library: creation over work areas, the pan rules, the state machine
// driven by sources, streams and rings put into each state by hand, the loop arithmetic and the
// play position; and library initialisation by thread mode.
#include <algorithm>

#include "tests/title/pmw/output_fixture.h"
#include "title/pmw/decode/decoders.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/play/player_internal.h"
#include "title/pmw/play/players.h"
#include "title/pmw/play/sources.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

// The tests write a player's state straight into the library's records, call one library function
// and read the records back. Nothing here needs a real sound file, but a test has to set by hand
// whatever an earlier step would have left behind.
class PmwPlayerTest : public PmwOutputTest {
 protected:
  // Thread mode 1 starts no server threads, as ThreadModes checks, so a player advances when a
  // test calls the server or the execute function itself. With threads running, a state set by
  // hand could change before the test looked at it.
  PmwPlayerTest() {
    env.Call(PmwInitFileSystem, 0u);
    env.Call(PmwInitThreads, 1, 0u);
    env.Call(PmwInitLibrary);
    CaptureLog();
  }

  // A work area of `size` bytes starting `offset` bytes past a 64-byte boundary.
  uint32_t Area(uint32_t size, uint32_t offset = 0) {
    // The 128 spare bytes leave room for an offset of up to 63. They also let
    // AStartWithoutABufferSectorIsRefusedAndWritesNothing look at the 128 bytes after its area
    // without leaving the allocation.
    uint32_t a = env.heap().Alloc(size + 128, true, 64);
    EXPECT_NE(a, 0u);
    return a + offset;
  }
  uint32_t NewPlayer(int32_t channels, uint32_t size = 360932) {
    uint32_t p = env.Call(PmwPlayerCreate, channels, Area(size), size);
    EXPECT_NE(p, 0u);
    return p;
  }

  // The accessors follow the links from record to record: player to source, source to decoder
  // info, player to stream. They return references into guest memory, so an assignment through one
  // of them is what the next library call sees.
  PmwPlayerHandle& P(uint32_t p) { return Ref<PmwPlayerHandle>(p); }
  PmwSourceRecord& Src(uint32_t p) { return Ref<PmwSourceRecord>(P(p).source); }
  PmwDecoderInfo& Info(uint32_t p) { return Ref<PmwDecoderInfo>(Src(p).info); }
  PmwStreamObject& Stream(uint32_t p) { return Ref<PmwStreamObject>(P(p).stream); }

  // The header a parse would leave: 16-bit own-format data.
  void Parsed(uint32_t p, int channels, int32_t rate, int32_t samples, int16_t loops = 0) {
    // The stage is set along with the fields because the server goes by the stage to tell a parsed
    // header from a pending one. A non-zero `loops` marks the range as present but leaves `range`
    // itself alone, so a looping test must fill in the start and end entries it depends on.
    auto& d = Info(p);
    d.channels = uint8_t(channels);
    d.rate = rate;
    d.samples = samples;
    d.samples_per_block = 28;
    d.kind = 0;
    d.range_present = uint16_t(loops);
    Src(p).stage = kSourceDecoding;
  }

  // A line counts when it starts with the text, so reports that carry details after it are found
  // too. The count runs over the whole log, which is why callers compare it with an earlier count
  // when a text can occur more than once.
  size_t Reports(TextId id) {
    std::string want = Text(TextAddr(id));
    std::lock_guard lock(Recorder().mutex);
    return size_t(std::count_if(Recorder().log.begin(), Recorder().log.end(),
                                [&](const std::string& s) { return s.rfind(want, 0) == 0; }));
  }
};

TEST_F(PmwPlayerTest, CreateLaysTheWorkArea) {
  struct Case {
    int32_t channels;
    uint32_t size, offset;
    int16_t sectors;
  };
  // The sector count is what remains after the channel areas and 292 fixed bytes, divided by
  // 2,048. For 360,932 bytes and two channels that is 327,488, or 159 sectors with 1,856 bytes
  // over, so losing up to 63 bytes to alignment changes nothing. One channel in 33,216 bytes
  // leaves 16,348, which is 7 sectors; two channels leave less than nothing and get 0.
  for (Case c : {Case{2, 360932, 0, 159}, Case{2, 360932, 1, 159}, Case{2, 360932, 63, 159}, Case{2, 33216, 5, 0},
                 Case{1, 33216, 0, 7}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.size << " bytes at +" << c.offset);
    uint32_t w = Area(c.size, c.offset);
    uint32_t p = env.Call(PmwPlayerCreate, c.channels, w, c.size);
    ASSERT_NE(p, 0u);
    // The area is rounded up to a 64-byte boundary: an offset of 1 loses 63 bytes, an offset of 63
    // loses one, and an offset of 0 loses none.
    uint32_t a = (w + 63) & ~63u;
    EXPECT_EQ(P(p).state, kPlayerStopped);
    EXPECT_EQ(P(p).buffer_sectors, c.sectors);
    EXPECT_EQ(uint32_t(P(p).channel_areas), a);
    EXPECT_EQ(uint32_t(P(p).stream_buffer), a + uint32_t(c.channels) * 16576);
    // The 36 bytes between the last buffer sector and the name area, plus the name area's own 256,
    // make up the 292 fixed bytes of the size sum.
    EXPECT_EQ(uint32_t(P(p).name_area), P(p).stream_buffer + uint32_t(c.sectors) * 2048 + 36);
    // With no sectors the name area would end 33,444 bytes past the aligned start, beyond a
    // 33,216-byte area, so the bound is checked from one sector up. Such a player cannot be
    // started; a later test covers that.
    if (c.sectors > 0) {
      EXPECT_LE(P(p).name_area + 256, w + c.size) << "the name area lies inside the caller's area";
    }
    EXPECT_EQ(P(p).fill_sectors, int16_t(float(c.sectors) * kPlayerFillFraction));
    EXPECT_EQ(P(p).pans[0], kPanOwn);
    EXPECT_EQ(P(p).loop_switch, 1);
    EXPECT_EQ(P(p).ticks_per_second, 60);
    env.Call(PmwPlayerDestroy, p);
    // The handle can still be read after the destroy because records stay in a fixed table and are
    // merely marked free.
    EXPECT_EQ(P(p).in_use, 0);
  }
}

TEST_F(PmwPlayerTest, CreateRefusesBadArgumentsAndAFullTable) {
  uint32_t w = Area(360932);
  struct Case {
    int32_t channels;
    uint32_t area;
    int32_t size;
    TextId report;
  };
  // The last case is exactly one sector short of the fixed part: the remainder of -2,048 divides
  // to -1 and creation is refused. One byte more gives -2,047, which the division truncates to 0,
  // and the player below is accepted. `w` lies on a 64-byte boundary, so no padding blurs this
  // limit.
  for (Case c : {Case{-1, w, 360932, kTxtPlayerBadCreate}, Case{3, w, 360932, kTxtPlayerBadCreate},
                 Case{0, w, 360932, kTxtPlayerBadCreate}, Case{2, 0, 360932, kTxtPlayerBadCreate},
                 Case{2, w, -1, kTxtPlayerBadCreate}, Case{2, w, 2 * 16576 + 292 - 2048, kTxtPlayerAreaShort}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, size " << c.size);
    size_t before = Reports(c.report);
    EXPECT_EQ(env.Call(PmwPlayerCreate, c.channels, c.area, c.size).u32(), 0u);
    EXPECT_EQ(Reports(c.report), before + 1);
  }
  // Short of the fixed part by less than a sector: a player without a stream buffer sector.
  uint32_t p = env.Call(PmwPlayerCreate, 2, w, 2 * 16576 + 292 - 2047);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(P(p).buffer_sectors, 0);
  env.Call(PmwPlayerDestroy, p);

  std::vector<uint32_t> players;
  // Areas of 33,216 bytes will do, since creation accepts a player with no sectors. The count of
  // 32 fills the table exactly because the player made above has been destroyed again.
  for (int i = 0; i < 32; ++i) players.push_back(NewPlayer(2, 33216));
  EXPECT_EQ(env.Call(PmwPlayerCreate, 2, Area(33216), 33216).u32(), 0u);
  EXPECT_EQ(Reports(kTxtPlayerNoneFree), 1u);
  // The freed record comes from the middle of a full table, so it is the one place the next
  // creation can take, and the handle must come out the same.
  env.Call(PmwPlayerDestroy, players[7]);
  EXPECT_EQ(env.Call(PmwPlayerCreate, 2, Area(33216), 33216).u32(), players[7]) << "a freed record is taken again";
}

TEST_F(PmwPlayerTest, AStartWithoutABufferSectorIsRefusedAndWritesNothing) {
  uint32_t w = Area(33216);
  uint32_t p = env.Call(PmwPlayerCreate, 2, w, 33216);
  ASSERT_NE(p, 0u);
  // With no sectors the stream buffer begins 33,152 bytes in, 64 bytes before the end of the area.
  // A sector read into it, or a name copied behind it, would run on into these 128 bytes, so
  // comparing them afterwards shows whether the refused start wrote there.
  std::vector<uint8_t> after(rex::GuestHost(base, w + 33216), rex::GuestHost(base, w + 33216 + 128));
  env.Call(PmwPlayerStartSource, p, 0, 0);
  EXPECT_EQ(Reports(kTxtPlayerNoBuffer), 1u);
  EXPECT_EQ(env.Call(PmwPlayerGetState, p).s32(), kPlayerError);
  EXPECT_EQ(std::vector<uint8_t>(rex::GuestHost(base, w + 33216), rex::GuestHost(base, w + 33216 + 128)), after);
}

TEST_F(PmwPlayerTest, NullHandlesAndQueriesBeforeTheHeader) {
  for (PPCFunc* f : {PmwPlayerGetState, PmwPlayerGetSampleCount, PmwPlayerGetSampleRate, PmwPlayerGetChannelCount}) {
    EXPECT_EQ(env.Call(f, 0u).s32(), -1);
  }
  EXPECT_EQ(env.Call(PmwPlayerGetState, 0u).u32() & 0xFF, 255u) << "a byte reader sees 255";
  uint32_t p = NewPlayer(2);
  Parsed(p, 2, 32000, 5000);
  // The header is filled in for all three states, so the zeros come from the player's state and
  // not from missing data. The comparison below relies on the ready state having a greater value
  // than the stopped and preparing ones.
  for (int8_t state : {kPlayerStopped, kPlayerPreparing, kPlayerReady}) {
    P(p).state = state;
    bool known = state >= kPlayerReady;
    EXPECT_EQ(env.Call(PmwPlayerGetSampleCount, p).s32(), known ? 5000 : 0);
    EXPECT_EQ(env.Call(PmwPlayerGetSampleRate, p).s32(), known ? 32000 : 0);
    EXPECT_EQ(env.Call(PmwPlayerGetChannelCount, p).s32(), known ? 2 : 0);
  }
  size_t before = Reports(kTxtPlayerNull);
  env.Call(PmwPlayerStop, 0u);
  env.Call(PmwPlayerSetVolume, 0u, -10);
  env.Call(PmwPlayerSetSource, 0u, 0);
  env.Call(PmwPlayerServer, 0u);
  EXPECT_EQ(Reports(kTxtPlayerNull), before + 4);
  env.Call(PmwPlayerSetOutputLevel, 0u, 0, 0, -10);
  EXPECT_EQ(Reports(kTxtPlayerLevelNull), 1u);
}

TEST_F(PmwPlayerTest, PanRules) {
  uint32_t stereo = NewPlayer(2), mono = NewPlayer(1);
  Parsed(stereo, 2, 48000, 1000);
  Parsed(mono, 1, 48000, 1000);
  struct Case {
    uint32_t player;
    int32_t channel, pan;
    int16_t stored;   // the pan kept for the channel
    int32_t applied;  // the slot's pan afterwards
    TextId report;    // kTextCount: none
  };
  // Pans are limited to 15 either way, so 20 is kept as 15. A request of -128 stores kPanOwn and
  // applies the channel's own position: -15 and 15 for a stereo pair, 0 for mono. Channel 1 of a
  // mono player keeps its pan but leaves the voice slot alone, while channel 2 changes neither.
  for (Case c :
       {Case{stereo, 0, 20, 15, 15, kTextCount}, Case{stereo, 1, -20, -15, -15, kTextCount},
        Case{stereo, 0, -128, kPanOwn, -15, kTextCount}, Case{stereo, 1, -128, kPanOwn, 15, kTextCount},
        Case{stereo, 0, 7, 7, 7, kTextCount}, Case{mono, 0, -128, kPanOwn, 0, kTextCount},
        Case{mono, 1, 5, 5, -999, kTxtPlayerChannelAbove}, Case{stereo, 2, 5, -999, -999, kTxtPlayerBadChannel}}) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " pan " << c.pan);
    auto& slot = Ref<PmwVoiceSlot>(P(c.player).voice_slot);
    int ch = std::clamp(c.channel, 0, 1);
    // -999 lies outside the range of pans, so a field still holding it was not written. For
    // channel 2 the clamp above makes the test watch channel 1, which must stay untouched.
    slot.pan[ch] = -999;
    P(c.player).pans[ch] = -999;
    size_t before = c.report == kTextCount ? 0 : Reports(c.report);
    env.Call(PmwPlayerSetPan, c.player, c.channel, c.pan);
    EXPECT_EQ(P(c.player).pans[ch], c.stored);
    EXPECT_EQ(int32_t(slot.pan[ch]), c.applied);
    if (c.report != kTextCount) {
      EXPECT_EQ(Reports(c.report), before + 1);
    }
  }
}

// One tick of the state machine from a state set up by hand.
TEST_F(PmwPlayerTest, StateMachineTable) {
  enum Setup {
    kNone,
    kStreamRunning2,
    kStage1,
    kStage4,
    kWideSource,
    kHeader,
    kFewSamples,
    kEnoughSamples,
    kAllDecoded,
    kDrained,
    kUndrained,
    kStreamFailed,
    kSrcStreamFailed
  };
  struct Case {
    const char* name;
    int channels;
    int8_t from;
    Setup setup;
    int8_t to;
  };
  // Each row gets exactly one server call, so a player moves by one transition at most: a parsed
  // header leads to ready, not straight on to playing. The two failed-stream rows show that stream
  // errors are noticed even while the player is stopped or finished.
  const Case cases[] = {
      {"set-up waits for the old stream", 2, kPlayerPreparing, kStreamRunning2, kPlayerPreparing},
      {"header not parsed yet", 2, kPlayerPreparing, kStage1, kPlayerPreparing},
      {"header refused", 2, kPlayerPreparing, kStage4, kPlayerError},
      {"more channels than the player", 1, kPlayerPreparing, kWideSource, kPlayerStopped},
      {"header parsed", 2, kPlayerPreparing, kHeader, kPlayerReady},
      {"too few samples to start", 2, kPlayerReady, kFewSamples, kPlayerReady},
      {"enough samples", 2, kPlayerReady, kEnoughSamples, kPlayerPlaying},
      {"a short sound starts anyway", 2, kPlayerReady, kAllDecoded, kPlayerPlaying},
      {"still decoding", 2, kPlayerPlaying, kFewSamples, kPlayerPlaying},
      {"decoded and drained", 2, kPlayerPlaying, kDrained, kPlayerEnding},
      {"decoded, a ring still holds 64 bytes", 2, kPlayerPlaying, kUndrained, kPlayerPlaying},
      {"voice no longer playing", 2, kPlayerEnding, kNone, kPlayerFinished},
      {"failed stream while stopped", 2, kPlayerStopped, kStreamFailed, kPlayerError},
      {"failed stream when finished", 2, kPlayerFinished, kStreamFailed, kPlayerError},
      {"failed source stream", 2, kPlayerPlaying, kSrcStreamFailed, kPlayerError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t p = NewPlayer(c.channels);
    P(p).state = c.from;
    // A quantum of 100 puts the 99 and 100 samples fed below on either side of the start
    // condition. The source is set to decoding as a neutral default, which several of the set-ups
    // then replace.
    P(p).decode_quantum = 100;
    Src(p).stage = kSourceDecoding;
    switch (c.setup) {
      case kStreamRunning2:
        P(p).setup_pending = 1;
        Stream(p).state = kStreamRunning;
        break;
      case kStage1: Src(p).stage = kSourceHeader; break;
      case kStage4: Src(p).stage = kSourceRefused; break;
      // This is the same set-up as for kHeader; the outcome differs because this row's player was
      // created with one channel and the header has two.
      case kWideSource: Parsed(p, 2, 48000, 1000); break;
      case kHeader: Parsed(p, 2, 48000, 1000); break;
      case kFewSamples: Feed(P(p).channel_rings[0], std::vector<int16_t>(99, 1)); break;
      // Ring 1 stays empty, yet the player starts, so the amount in ring 0 decides.
      case kEnoughSamples: Feed(P(p).channel_rings[0], std::vector<int16_t>(100, 1)); break;
      case kAllDecoded: Parsed(p, 2, 48000, 10), Src(p).stage = kSourceEnded; break;
      case kDrained:
        Parsed(p, 2, 48000, 10), Src(p).stage = kSourceEnded;
        // 31 samples are 62 bytes, under the 64 at which a ring still counts as holding sound; the
        // 32 samples of the next case are exactly 64. Feeding ring 1 and leaving ring 0 empty
        // shows that one filled ring is enough to hold the ending back.
        Feed(P(p).channel_rings[1], std::vector<int16_t>(31, 1));
        break;
      case kUndrained:
        Parsed(p, 2, 48000, 10), Src(p).stage = kSourceEnded;
        Feed(P(p).channel_rings[1], std::vector<int16_t>(32, 1));
        break;
      case kStreamFailed: Stream(p).state = kStreamError; break;
      case kSrcStreamFailed: Ref<PmwSourceStream>(P(p).source_stream).state = kSourceStreamFailed; break;
      // No voice has been started, so the server finds it not playing and an ending player
      // finishes on this tick.
      case kNone: break;
    }
    size_t reports = Reports(kTxtPlayerChannels);
    env.Call(PmwPlayerServer, p);
    EXPECT_EQ(P(p).state, c.to);
    if (c.setup == kWideSource) {
      EXPECT_EQ(Reports(kTxtPlayerChannels), reports + 1);
    }
    if (c.setup == kStreamRunning2) {
      EXPECT_EQ(P(p).setup_pending, 1) << "the set-up is tried again next tick";
    }
    if (c.setup == kAllDecoded) {
      // Nothing was fed to either ring, so the 400 bytes are silence alone: two quanta of 100
      // samples at 2 bytes a sample.
      for (int i = 0; i < 2; ++i) EXPECT_EQ(Readable(P(p).channel_rings[i]), 100 * 2 * 2) << "padded with silence";
    }
    env.Call(PmwPlayerDestroy, p);
  }
}

TEST_F(PmwPlayerTest, PreparingSetsUpTheEndAndTheVoice) {
  for (int16_t loops : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "loop count " << loops);
    uint32_t p = NewPlayer(2);
    P(p).state = kPlayerPreparing;
    Parsed(p, 2, 48000, 20000, loops);
    Info(p).range[0] = 3000;   // loop start sample
    Info(p).range[1] = 4100;   // loop start byte
    Info(p).range[3] = 10000;  // loop end byte
    env.Call(PmwPlayerServer, p);
    ASSERT_EQ(P(p).state, kPlayerReady);
    // 48,000 / 60 = 800 a tick; 1,200 without a loop, 2,400 with; whole blocks of 56 above that.
    EXPECT_EQ(int32_t(P(p).decode_quantum), loops ? 2408 : 1232);
    EXPECT_EQ(int32_t(Src(p).quantum), P(p).decode_quantum);
    // With a loop the source first stops at the loop's start, sample 3,000, so that its callback
    // can set up the first turn. Without one it runs to the sound's 20,000 samples and the
    // data-end callback.
    EXPECT_EQ(int32_t(Src(p).end_limit), loops ? 3000 : 20000);
    EXPECT_EQ(uint32_t(Src(p).end_callback),
              rex::GuestAddressOf(base, loops ? PmwPlayerLoopStartCallback : PmwPlayerDataEndCallback));
    // The loop's end at byte 10,000 falls in the fifth sector, so the stream reads 5 sectors, or
    // 10,240 bytes. The 240 bytes beyond the loop's end are the tail that has to be dropped at
    // each turn.
    EXPECT_EQ(int32_t(Stream(p).length), loops ? 5 : kUnknownSectors);
    EXPECT_EQ(int32_t(P(p).loop_tail), loops ? 240 : 0);
    EXPECT_EQ(int32_t(Ref<PmwVoiceObject>(Ref<PmwVoiceSlot>(P(p).voice_slot).voice).requested_rate), 48000);
    env.Call(PmwPlayerDestroy, p);
  }
}

TEST(PmwPlayerMath, DecodeQuantum) {
  struct Case {
    int32_t rate, ticks, kind, block, loops, want;
  };
  // The third case shows that kind 10 is not rounded up like the first two: it gets 1,152, twice
  // its block, although 1,200 samples would be called for. A tick rate of 0 still yields one step
  // of 56, and a block of 0 yields 0, so neither ends in a division by zero.
  for (Case c : {Case{48000, 60, 0, 28, 0, 1232}, Case{48000, 60, 0, 28, 1, 2408}, Case{48000, 60, 10, 576, 0, 1152},
                 Case{44100, 60, 1, 1024, -1, 2048}, Case{48000, 0, 0, 28, 0, 56}, Case{48000, 60, 0, 0, 0, 0}}) {
    EXPECT_EQ(PlayerDecodeQuantum(c.rate, c.ticks, c.kind, c.block, c.loops), c.want)
        << c.rate << "/" << c.ticks << " kind " << c.kind << " block " << c.block << " loops " << c.loops;
  }
}

TEST(PmwPlayerMath, LoopTailAndLoopOffBoundary) {
  // The tail is the distance from the loop's end to the next sector boundary: 4,097 needs 2,047
  // bytes to reach 6,144, while 4,096 already lies on a boundary and needs none.
  for (auto [d, tail] : {std::pair{4096, 0}, std::pair{4097, 2047}, std::pair{10000, 240}, std::pair{0, 0}}) {
    EXPECT_EQ(LoopTail(d), tail) << d;
  }
  EXPECT_EQ(LoopSectors(10000), 5);
  EXPECT_EQ(LoopSectors(0x7FFFFFFF), 0x100000) << "no overflow near the top";
  struct Case {
    int32_t p, start, end, want;
  };
  // The result is the start of the turn that holds position p, counted in bytes read from the
  // stream. A loop from 4,096 to 10,000 covers sectors 2 to 4, 6,144 bytes a turn, so turns start
  // at 4,096, 10,240 and 16,384; 20,000 lies in the third. An empty or reversed loop gives 0.
  for (Case c : {Case{20000, 4096, 10000, 16384}, Case{4096, 4096, 10000, 4096}, Case{10239, 4096, 10000, 4096},
                 Case{10240, 4096, 10000, 10240}, Case{20000, 4096, 4096, 0}, Case{20000, 6000, 4000, 0}}) {
    EXPECT_EQ(LoopOffBoundary(c.p, c.start, c.end), c.want) << c.p << " in " << c.start << ".." << c.end;
  }
}

TEST_F(PmwPlayerTest, LoopSwitchAndCallbacks) {
  uint32_t p = NewPlayer(2);
  Parsed(p, 2, 48000, 20000, 1);
  Info(p).range[0] = 3000, Info(p).range[1] = 4096, Info(p).range[2] = 9000, Info(p).range[3] = 10000;
  // No start is run here, so the input ring has to be set by hand before the callbacks below can
  // take data from it.
  P(p).input_ring = P(p).stream_ring;
  // 20,000 bytes delivered, 1,000 of them still buffered.
  Stream(p).transferred = 20000;
  Feed(P(p).stream_ring, std::vector<int16_t>(500, 0));
  // Switching the loop off fixes the turn the source is in: 20,000 less 1,000 is byte 19,000,
  // between the turn starts at 16,384 and 22,528.
  env.Call(PmwPlayerSetSource, p, 0);
  EXPECT_EQ(P(p).loop_switch, 0);
  EXPECT_EQ(uint32_t(P(p).loop_off_boundary), 16384u);
  env.Call(PmwPlayerSetSource, p, 1);
  EXPECT_EQ(uint32_t(P(p).loop_off_boundary), 16384u) << "switching on only stores the switch";

  // Loop start reached: the loop's length from its start byte.
  Src(p).end_position = 3000;
  // The callback counts afresh from the loop's start: the limit becomes 9,000 - 3,000 = 6,000
  // samples, and the loop-end callback takes over for when it is reached.
  env.Call(PmwPlayerLoopStartCallback, p);
  EXPECT_EQ(int32_t(Src(p).end_position), 0);
  EXPECT_EQ(int32_t(Src(p).end_limit), 6000);
  EXPECT_EQ(int32_t(Src(p).input_byte_position), 4096);
  EXPECT_EQ(int32_t(Src(p).sample_position), 3000);
  EXPECT_EQ(uint32_t(Src(p).end_callback), rex::GuestAddressOf(base, PmwPlayerLoopEndCallback));

  // Loop end: the tail of the loop end's sector is dropped from the input.
  P(p).loop_tail = 240;
  int32_t buffered = Readable(P(p).input_ring);
  env.Call(PmwPlayerLoopEndCallback, p);
  EXPECT_EQ(Readable(P(p).input_ring), buffered - 240);
  EXPECT_EQ(Reports(kTxtPlayerLoopTail), 0u);
  // 760 bytes are left after the first drop, fewer than the 2,000 asked for. The callback empties
  // the ring and reports the shortage.
  P(p).loop_tail = 2000;
  env.Call(PmwPlayerLoopEndCallback, p);
  EXPECT_EQ(Readable(P(p).input_ring), 0) << "what there is goes";
  EXPECT_EQ(Reports(kTxtPlayerLoopTail), 1u);

  // Stream end: back to the loop start's sector, or on to the end once the loop is off.
  Stream(p).size_sectors = 100;
  // Position 5 is the sector after the loop's last one. The start byte 4,096 lies in sector 2,
  // which is where the stream must go back to.
  Stream(p).position = 5;
  env.Call(PmwPlayerStreamEndCallback, p);
  EXPECT_EQ(int32_t(Stream(p).position), 2);
  env.Call(PmwPlayerSetSource, p, 0);
  // A source that has taken all the stream gave has turned back at this end already: so does
  // the stream, one more turn.
  Stream(p).transferred = uint32_t(P(p).loop_off_boundary) + 2048;
  Stream(p).position = 5;
  env.Call(PmwPlayerStreamEndCallback, p);
  EXPECT_EQ(int32_t(Stream(p).position), 2);
  EXPECT_EQ(int32_t(Src(p).end_limit), 6000);
  // Data still buffered: the turn that ends here is the last; the source plays on once it has
  // reached that turn's start.
  const uint32_t last = P(p).loop_off_boundary;
  // These 32 bytes against 16 delivered past the boundary put the source 16 bytes short of the
  // last turn's start. Its limit must therefore stay at the loop's length until the drain below
  // has brought it there.
  Feed(P(p).input_ring, std::vector<int16_t>(16, 1));
  Stream(p).transferred = last + 16;
  env.Call(PmwPlayerStreamEndCallback, p);
  EXPECT_EQ(uint32_t(P(p).loop_off_boundary), last);
  EXPECT_EQ(int32_t(Src(p).end_limit), 6000) << "not yet at the last turn";
  EXPECT_EQ(int32_t(Stream(p).length), kUnknownSectors) << "the stream reads on all the same";
  Drain(P(p).input_ring, 16);
  env.Call(PmwPlayerStreamEndCallback, p);
  // A limit of -1 replaces the loop's length, so the source is no longer stopped at the end of a
  // turn.
  EXPECT_EQ(int32_t(Src(p).end_limit), -1);
  EXPECT_EQ(int32_t(Stream(p).length), kUnknownSectors);
}

TEST_F(PmwPlayerTest, PlayPosition) {
  uint32_t p = NewPlayer(2);
  uint32_t out = Scratch(8);
  Parsed(p, 2, 22050, 1000);
  // Before playback, and after an error, the time is 0 over 1. The divisor is never 0 in these
  // states, so a caller can turn the pair into seconds without a check. The 77s show that both
  // outputs are really written.
  for (int8_t state : {kPlayerStopped, kPlayerPreparing, kPlayerReady, kPlayerError}) {
    P(p).state = state;
    env.Write32(out, 77), env.Write32(out + 4, 77);
    env.Call(PmwPlayerGetTime, p, out, out + 4);
    EXPECT_EQ(env.Read32(out), 0u);
    EXPECT_EQ(env.Read32(out + 4), 1u);
  }
  P(p).state = kPlayerFinished;
  Info(p).kind = kPmwKindChunked;
  Info(p).sub_format = 2;  // 4-bit samples
  env.Call(PmwPlayerGetTime, p, out, out + 4);
  // The header's count of 1,000 is multiplied by 4 here, as four 4-bit samples take the room of
  // one 16-bit sample.
  EXPECT_EQ(env.Read32(out), 4000u);
  EXPECT_EQ(env.Read32(out + 4), 22050u);
  env.Write32(out, 5);
  env.Call(PmwPlayerGetTime, p, 0u, out + 4);
  env.Call(PmwPlayerGetTime, 0u, out, out + 4);
  EXPECT_EQ(env.Read32(out), 5u) << "outputs untouched";
  EXPECT_EQ(Reports(kTxtPlayerTimeNull), 2u);
}

TEST_F(PmwPlayerTest, StopLeavesStateZeroAndTheStepDoesNotNest) {
  uint32_t p = NewPlayer(2);
  P(p).state = kPlayerPlaying;
  env.Call(PmwPlayerStop, p);
  EXPECT_EQ(P(p).state, kPlayerStopped);
  env.Call(PmwPlayerStop, p);
  EXPECT_EQ(P(p).state, kPlayerStopped);
  EXPECT_EQ(uint32_t(P(p).input_ring), 0u);

  P(p).state = kPlayerEnding;
  auto& module = Ref<PmwPlayerModule>(gPmwPlayerModule.addr);
  // A phase other than 0 marks a step as under way. Setting it by hand imitates a nested call, and
  // it must go back to 0 before the next call can do its work.
  module.phase = 2;
  env.Call(PmwPlayersExecute);
  EXPECT_EQ(P(p).state, kPlayerEnding) << "a step inside a step does nothing";
  module.phase = 0;
  env.Call(PmwPlayersExecute);
  EXPECT_EQ(P(p).state, kPlayerFinished);
}

// Initialisation from a fresh library, without the output fixture's set-up.
class PmwLibraryTest : public PmwTest {
 protected:
  PmwLibraryTest() { CaptureLog(); }
  int32_t Model() { return int32_t(env.Read32(gPmwThreadModel)); }
  // Thread entries are 8 bytes long with the handle in the second word; a handle of 0 means that
  // the thread is not there.
  uint32_t Handle(int t) { return env.Read32(gPmwThreads.addr + 8 * uint32_t(t) + 4); }
  size_t Logged(TextId id) {
    std::string want = Text(TextAddr(id));
    std::lock_guard lock(Recorder().mutex);
    // Unlike Reports, this wants the whole line to equal the text, so it suits messages without
    // details.
    return size_t(std::count(Recorder().log.begin(), Recorder().log.end(), want));
  }
  ~PmwLibraryTest() override {
    // A test that fails halfway may leave threads running; they have to stop before the base class
    // takes down the environment they work in.
    if (Handle(0)) env.Call(PmwStopThreads);
  }
};

TEST_F(PmwLibraryTest, ThreadModes) {
  struct Case {
    int32_t mode;
    uint32_t result;
    int32_t model;
    bool threads;
  };
  for (Case c : {Case{1, 1, kThreadModelSingle, false}, Case{0, 1, kThreadModelThreads, true},
                 Case{2, 1, kThreadModelThreads, true}, Case{3, 0, kThreadModelThreads, false},
                 Case{-1, 0, kThreadModelThreads, false}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    // Initialisation takes effect once, so the flag and the start count are cleared to let every
    // case in the loop begin afresh.
    env.Write32(gPmwLibraryInit.addr + offsetof(PmwLibraryInit, threads_flag), 0);
    env.Write32(gPmwStartCount, 0);
    EXPECT_EQ(env.Call(PmwInitThreads, c.mode, 0u).u32(), c.result);
    EXPECT_EQ(Model(), c.model);
    EXPECT_EQ(Handle(0) != 0, c.threads);
    // This holds for the refused modes too: a call with mode 3 uses up the one chance, and a valid
    // mode afterwards is turned away.
    EXPECT_EQ(env.Call(PmwInitThreads, 1, 0u).u32(), 0u) << "set once";
    EXPECT_EQ(Model(), c.model);
    if (c.threads) {
      auto& p = Ref<PmwThreadParams>(gPmwThreadParams);
      EXPECT_EQ((std::array<int32_t, 6>{p.priority[0], p.priority[1], p.priority[2], p.processor[0], p.processor[1],
                                        p.processor[2]}),
                (std::array<int32_t, 6>{2, 1, -15, 5, 5, 3}));
      EXPECT_EQ(env.Call(PmwStopThreads).s32(), 0);
    }
  }
}

TEST_F(PmwLibraryTest, ThreadsThatCannotStartLeaveTheCallerServing) {
  uint32_t params = kScratch;
  auto& p = Ref<PmwThreadParams>(params);
  // A priority of 99 is meant to make starting the threads fail. The call still returns 1, because
  // the library falls back to the single-thread model and the caller does the serving.
  for (int t = 0; t < 3; ++t) p.priority[t] = 99, p.processor[t] = 0;
  EXPECT_EQ(env.Call(PmwInitThreads, 2, params).u32(), 1u);
  EXPECT_EQ(Model(), kThreadModelSingle);
  EXPECT_EQ(Handle(0), 0u) << "the threads were stopped and closed";
  EXPECT_EQ(Logged(kTxtThreadsFallback), 1u);
  env.Call(PmwInitLibrary);
  // The caller's server pass now runs the player module.
  auto& module = Ref<PmwPlayerModule>(gPmwPlayerModule.addr);
  // The offset of 8 picks the third run counter, which belongs to group 2, where
  // InitialisationRunsOnce finds the player server.
  uint32_t runs = env.Read32(gPmwServers.addr + offsetof(PmwServerTable, runs) + 8);
  env.Call(PmwExecuteServers);
  EXPECT_EQ(env.Read32(gPmwServers.addr + offsetof(PmwServerTable, runs) + 8), runs + 1);
  EXPECT_EQ(module.phase, 0);
}

TEST_F(PmwLibraryTest, InitialisationRunsOnce) {
  env.Call(PmwInitLibrary);
  auto& t = Ref<PmwServerTable>(gPmwServers);
  EXPECT_EQ(uint32_t(t.entries[2][1].function), rex::GuestAddressOf(base, PmwServePlayers));
  EXPECT_EQ(uint32_t(t.entries[4][0].function), rex::GuestAddressOf(base, PmwServeStreams));
  EXPECT_EQ(uint32_t(t.entries[5][0].function), rex::GuestAddressOf(base, PmwNullServer));
  EXPECT_EQ(int32_t(Ref<PmwPlayerModule>(gPmwPlayerModule.addr).ticks_per_second), 60);
  EXPECT_EQ(env.Read32(gPmwIdentText), TextAddr(kTxtLibraryIdent));
  env.Call(PmwInitLibrary);
  // A second registration would have put another stream server into the next place of group 4, so
  // an empty place shows that nothing was added.
  EXPECT_EQ(uint32_t(t.entries[4][1].function), 0u) << "the second call only counts";
  EXPECT_EQ(int32_t(Ref<PmwLibraryInit>(gPmwLibraryInit.addr).init_count), 2);

  // The two addresses are arbitrary numbers that the test merely compares. The second call brings
  // different ones, so an overwritten engine would show.
  uint32_t engine = 0x1000, voice = 0x2000;
  env.Call(PmwInitAudioOutput, engine, voice);
  EXPECT_EQ(env.Call(PmwInitAudioOutput, 0x3000u, 0x4000u).s32(), -1);
  EXPECT_EQ(uint32_t(Ref<PmwOutput>(gPmwOutput).engine), engine) << "the first engine stays";
  EXPECT_EQ(Logged(kTxtOutputInitRepeated), 1u);
}

}  // namespace
}  // namespace quarn::test
