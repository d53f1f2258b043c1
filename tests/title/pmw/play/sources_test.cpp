// Sources: the header stage over the input ring, the decode stage into the channel rings, the
// end of the data, and the accessors the players use.
#include <cmath>

#include "tests/title/pmw/pmw_fixture.h"
#include "title/pmw/decode/decoders.h"
#include "title/pmw/play/sources.h"
#include "tools/sound_encoder/sound_encoder.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;
namespace enc = quarn::tools::sound;

// Gives interleaved samples, so the result holds frames * channels values. The slow sine runs (c +
// 1) times as fast in channel c, which makes two channels differ and lets a swapped pair show up.
// The two amplitudes add up to 10,500 at most, well inside int16_t.
std::vector<int16_t> Tone(int32_t frames, int channels) {
  std::vector<int16_t> v;
  for (int32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      v.push_back(int16_t(8000 * std::sin(0.05 * (c + 1) * i) + 2500 * std::sin(0.9 * i)));
    }
  }
  return v;
}

// Lays each word down top byte first, since s runs 24, 16, 8, 0: the word 8000 (0x1F40) becomes 00
// 00 1F 40.
std::vector<uint8_t> Be32s(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(w >> s));
  }
  return b;
}

// Takes the first vector by value, so the caller's copy stays as it was and calls can be nested.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PmwSourceTest : public PmwTest {
 protected:
  // The ring pool is set up before the input ring is taken from it. All the cases of a test share
  // this one input ring, which is why the loops below reset it before they make their source.
  PmwSourceTest() {
    CaptureLog();
    Ref<PmwCallbackSlot>(gPmwErrorCallback) = {kAppErrorFn, 0x11};
    env.Call(PmwRingPoolInit);
    env.Call(PmwSourceReset);
    input = env.Call(PmwRingTake, kInput, kInputSize, kInputOverhang);
  }

  // A source over two channel rings laid as the players lay them (ring 1 right after ring 0's
  // overhang), restarted and ready for its header stage.
  uint32_t Make(int32_t channels) {
    // Both rings are taken even for a mono source, and every call lays them over the same kOut
    // memory. Sources made side by side in one test therefore share their output bytes, which
    // matters as soon as more than one of them decodes.
    uint32_t r0 = env.Call(PmwRingTake, kOut, kOutSize, kOutOverhang);
    uint32_t r1 = env.Call(PmwRingTake, kOut + kOutSize + kOutOverhang, kOutSize, kOutOverhang);
    rings = {r0, r1};
    rex::GuestWrite32(base, kRingList, r0);
    rex::GuestWrite32(base, kRingList + 4, r1);
    src = env.Call(PmwSourceCreate, input, channels, kRingList);
    // A refused creation leaves src at 0, and S() and D() must not be used then.
    if (src) {
      env.Call(PmwSourceSetInput, src, input);
      env.Call(PmwSourceRestart, src);
    }
    return src;
  }
  // Looks the record up through src on each call, so assigning src is enough to turn S() and D()
  // to another source. D() also needs a non-zero info word.
  PmwSourceRecord& S() { return Ref<PmwSourceRecord>(src); }
  PmwDecoderInfo& D() { return Ref<PmwDecoderInfo>(S().info); }

  // Writes what the input ring takes of bytes[from..]; gives the new `from`.
  size_t Write(const std::vector<uint8_t>& bytes, size_t from = 0) {
    // A region is one contiguous stretch, so a write that crosses the ring's end takes more than
    // one pass. Bytes move by being taken from side 0 (free) and put on side 1 (filled); a length
    // of 0 means the ring is full, and the caller passes the returned offset in again later.
    while (from < bytes.size()) {
      env.Call(PmwRingTakeRegion, input, 0, int32_t(bytes.size() - from), kRegion);
      PmwRegion r = Ref<PmwRegion>(kRegion);
      if (r.length <= 0) break;
      std::memcpy(rex::GuestHost(base, r.address), bytes.data() + from, size_t(int32_t(r.length)));
      env.Call(PmwRingPutRegion, input, 1, kRegion);
      from += size_t(int32_t(r.length));
    }
    return from;
  }
  int32_t Filled(uint32_t ring) { return env.Call(PmwRingAvailable, ring, 1).s32(); }

  // Moves every playable sample of the channel rings into `out`, as a voice would.
  void Drain(std::vector<std::vector<int16_t>>& out) {
    // The size of `out` decides how many rings are read, so it must not exceed two. The regions go
    // the opposite way to Write's: taken from side 1, given to side 0.
    for (size_t c = 0; c < out.size(); ++c) {
      for (;;) {
        env.Call(PmwRingTakeRegion, rings[c], 1, 0x7FFFFFFF, kRegion);
        PmwRegion r = Ref<PmwRegion>(kRegion);
        if (r.length <= 0) break;
        // Region lengths are in bytes and samples are two bytes wide, hence the halving here and
        // the doubling in the address.
        for (int32_t i = 0; i < r.length / 2; ++i) {
          out[c].push_back(int16_t(rex::GuestRead16(base, r.address + 2 * uint32_t(i))));
        }
        // Returning the region as free space is what lets the decoder go on once a sound is longer
        // than the ring.
        env.Call(PmwRingPutRegion, rings[c], 0, kRegion);
      }
    }
  }

  // Services the source until its data ends, writing the file as the ring takes it.
  std::vector<std::vector<int16_t>> Play(const std::vector<uint8_t>& bytes, int channels) {
    // The order within a pass matters: input first, so the service has data, and the drain last,
    // so the next pass has room.
    std::vector<std::vector<int16_t>> out(static_cast<size_t>(channels));
    size_t written = 0;
    // The pass limit turns a source that stalls into a failed expectation instead of a test that
    // hangs.
    for (int i = 0; i < 20000 && S().stage != kSourceEnded && S().stage != kSourceRefused; ++i) {
      written = Write(bytes, written);
      env.Call(PmwSourceService);
      Drain(out);
    }
    EXPECT_EQ(written, bytes.size());
    return out;
  }

  // The areas must not overlap. The input ring with its overhang ends at offset 0x5800, below kOut
  // at 0x10000, and the two output rings take 0x2200 bytes each and end at 0x14400, below the
  // small records at 0x20000.
  static constexpr uint32_t kInput = kScratch + 0x1000;
  static constexpr int32_t kInputSize = 0x4000, kInputOverhang = 0x800;
  static constexpr uint32_t kOut = kScratch + 0x10000;
  static constexpr int32_t kOutSize = 0x2000, kOutOverhang = 0x200;
  static constexpr uint32_t kRingList = kScratch + 0x20000;
  static constexpr uint32_t kRegion = kScratch + 0x20010;
  static constexpr uint32_t kOutArgs = kScratch + 0x20020;

  uint32_t input = 0, src = 0;
  std::array<uint32_t, 2> rings{};
};

TEST_F(PmwSourceTest, HeaderStage) {
  auto own = enc::EncodeOwn(Tone(200, 1), {});
  // These options make the header longer than 24 bytes, so cutting the file there gives a head the
  // parser looks at but cannot finish.
  enc::OwnOptions wide;
  wide.version = 4;
  wide.loop = true;
  wide.loop_end = 96;
  wide.info_chunk = true;
  auto own_long = enc::EncodeOwn(Tone(200, 1), wide);
  auto chunked = enc::EncodeChunked(Tone(100, 2), 2, 22050);
  auto tagged = enc::EncodeTagged(Tone(100, 1), 1, 22050);
  // The six words are a whole AU header: magic, data offset 24, data size 64, encoding 1, rate
  // 8000 and one channel. The header stage should therefore take exactly 24 bytes and leave the 64
  // data bytes.
  auto au = Cat(Be32s({0x2E736E64, 24, 64, 1, 8000, 1}), std::vector<uint8_t>(64, 0x40));
  const std::vector<uint8_t> zeros(100, 0), junk(64, 0x55);
  // The cases separate three outcomes. Leading zeros are dropped without calling the parser, a
  // head that is too short stays in the ring untouched, and an unknown head is refused with its
  // bytes still there, unless raw_kind names a kind to play it as. The sizes 400 and 200 taken off
  // below are the sample bytes: 100 stereo and 100 mono 16-bit frames.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t raw_kind;
    uint32_t option_word;
    int8_t stage;
    int32_t consumed;  // bytes gone from the input ring
    int32_t header;
    bool parsed;  // the parser was called
    size_t reports;
    int16_t kind;
  } cases[] = {
      {"own file", own.bytes, 0, 0, kSourceDecoding, own.header_length, own.header_length, true, 0, kPmwKindOwn},
      {"zeros, then the file", Cat(zeros, own.bytes), 0, 0, kSourceDecoding, 100 + own.header_length, own.header_length,
       true, 0, kPmwKindOwn},
      {"only zeros", zeros, 0, 0, kSourceHeader, 100, 0, false, 0, 0},
      {"15 bytes", {own.bytes.begin(), own.bytes.begin() + 15}, 0, 0, kSourceHeader, 0, 0, false, 0, 0},
      {"zeros, then 15 bytes", Cat(zeros, {own.bytes.begin(), own.bytes.begin() + 15}), 0, 0, kSourceHeader, 100, 0,
       false, 0, 0},
      {"a head that needs more",
       {own_long.bytes.begin(), own_long.bytes.begin() + 24},
       0,
       0,
       kSourceHeader,
       0,
       0,
       true,
       0,
       0},
      {"unknown", junk, 0, 0, kSourceRefused, 0, 0, true, 1, 0},
      {"unknown, reports held back", junk, 0, 1, kSourceRefused, 0, 0, true, 0, 0},
      {"unknown, played as headerless data", junk, 7, 0, kSourceDecoding, 0, 0, true, 0, 7},
      {"chunked", chunked, 0, 0, kSourceDecoding, int32_t(chunked.size()) - 400, int32_t(chunked.size()) - 400, true, 0,
       kPmwKindChunked},
      {"tagged", tagged, 0, 0, kSourceDecoding, int32_t(tagged.size()) - 200, int32_t(tagged.size()) - 200, true, 0,
       kPmwKindTagged},
      {"AU", au, 0, 0, kSourceDecoding, 24, 24, true, 0, kPmwKindAu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder().Clear();
    // Waiting and refused cases leave bytes behind, which would otherwise become the head of the
    // next case.
    env.Call(PmwRingReset, input);
    ASSERT_NE(Make(1), 0u);
    // Set after Make, because D() goes through the source that Make has just created.
    D().raw_kind = c.raw_kind;
    D().info_word = 0x1234;  // the parser clears it
    rex::GuestWrite32(base, gPmwKeyState.addr + offsetof(PmwKeyStateGlobal, option_word), c.option_word);
    Write(c.bytes);
    env.Call(PmwSourceService);
    EXPECT_EQ(S().stage, c.stage);
    EXPECT_EQ(Filled(input), int32_t(c.bytes.size()) - c.consumed);
    // Any value other than the marker shows that the parser ran, even where it found nothing it
    // could use.
    EXPECT_EQ(int32_t(D().info_word) != 0x1234, c.parsed);
    EXPECT_EQ(Recorder().app_errors.size(), c.reports);
    if (c.stage == kSourceDecoding) {
      EXPECT_EQ(int16_t(D().kind), c.kind);
      EXPECT_EQ(S().input_end_check, c.kind == kPmwKindAu ? 1 : 0);
      EXPECT_EQ(int32_t(S().header_size), c.header);
    }
    if (c.kind == kPmwKindTagged) {
      EXPECT_EQ(std::memcmp(rex::GuestHost(base, env.Call(PmwSourceGetHeaderCopy, src).u32()), c.bytes.data(), 64), 0);
    }
    // A second pass of a waiting head changes nothing.
    if (c.stage == kSourceHeader) {
      int32_t filled = Filled(input);
      env.Call(PmwSourceService);
      EXPECT_EQ(Filled(input), filled);
      EXPECT_EQ(S().stage, kSourceHeader);
    }
    env.Call(PmwSourceDestroy, src);
  }
  rex::GuestWrite32(base, gPmwKeyState.addr + offsetof(PmwKeyStateGlobal, option_word), 0);
}

// The encoder returns the samples a decoder should arrive at, so the comparison is exact rather
// than within a tolerance. A channel ring holds 0x2000 / 2 = 4096 samples, so the runs of 5,000
// and 9,000 frames also have to wrap around it.
TEST_F(PmwSourceTest, OwnFilesPlayToTheEncodersReconstruction) {
  struct Case {
    int channels, version, key_mode;
    int32_t frames;
  } cases[] = {{1, 3, 0, 5000}, {2, 3, 0, 4001}, {1, 4, 8, 9000}, {2, 5, 20, 2049}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch, version " << c.version << ", key " << c.key_mode);
    env.Call(PmwRingReset, input);
    enc::OwnOptions o;
    o.channels = c.channels;
    o.version = c.version;
    o.key_mode = c.key_mode;
    auto f = enc::EncodeOwn(Tone(c.frames, c.channels), o);
    ASSERT_NE(Make(c.channels), 0u);
    auto out = Play(f.bytes, c.channels);
    EXPECT_EQ(S().stage, kSourceEnded);
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_EQ(out[size_t(ch)], f.reconstruction[size_t(ch)]);
    // The last block is decoded whole but only its declared part counts: 5,000 frames need 157
    // blocks, or 5,024 samples, and the last 24 must not appear.
    EXPECT_EQ(int32_t(S().samples_produced), c.frames);
    EXPECT_EQ(int32_t(S().sample_position), c.frames);
    // A block is 18 bytes for 32 samples of one channel, rounded up. For 4,001 stereo frames that
    // is 126 * 18 * 2 = 4,536 bytes; the header and the end block are not part of this count.
    EXPECT_EQ(int32_t(S().bytes_consumed), (c.frames + 31) / 32 * 18 * c.channels);
    EXPECT_EQ(Filled(input), 0) << "the end block is consumed";
    env.Call(PmwSourceDestroy, src);
  }
}

TEST_F(PmwSourceTest, TheEndBlockWaitsUntilWholeAndPaddingIsSkippedOnRequest) {
  auto f = enc::EncodeOwn(Tone(640, 1), {});
  // 640 frames are exactly 20 blocks of 18 bytes, so what remains after the header and those 360
  // bytes is the end block.
  const int32_t end_block = int32_t(f.bytes.size()) - f.header_length - 20 * 18;
  // Guarantees that the case cut by four bytes still has at least 12 bytes of end block to leave
  // in the ring.
  ASSERT_GE(end_block, 16);
  // Starts with a non-zero byte, which is where skipping the padding has to stop.
  const std::vector<uint8_t> next{0x12, 0x34, 0x56};
  // In each case the sound itself must come out complete; only the bytes left over differ. With
  // the flag at 0, the 300 zeros and the three following bytes stay (303); with it at 1, only the
  // three do.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t flag;
    int32_t left;  // bytes left in the input ring once the data has ended
  } cases[] = {
      {"end block cut short", {f.bytes.begin(), f.bytes.end() - 4}, 0, end_block - 4},
      {"padding kept", Cat(Cat(f.bytes, std::vector<uint8_t>(300, 0)), next), 0, 303},
      {"padding skipped", Cat(Cat(f.bytes, std::vector<uint8_t>(300, 0)), next), 1, 3},
      {"only padding after the file", Cat(f.bytes, std::vector<uint8_t>(300, 0)), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.Call(PmwRingReset, input);
    ASSERT_NE(Make(1), 0u);
    env.Call(PmwSourceSetFlag, src, c.flag);
    auto out = Play(c.bytes, 1);
    EXPECT_EQ(S().stage, kSourceEnded);
    EXPECT_EQ(out[0], f.reconstruction[0]);
    EXPECT_EQ(Filled(input), c.left);
    env.Call(PmwSourceDestroy, src);
  }
}

// The first half checks the limit through normal playing, the second by faking the result of a
// decode call and committing it.
TEST_F(PmwSourceTest, DeclaredCountsBoundWhatReachesTheRings) {
  // Stereo 16-bit PCM of 1,000 frames followed by 6,000 other bytes: 4,000 bytes are decoded.
  auto pcm = Tone(1000, 2);
  auto file = enc::EncodeChunked(pcm, 2, 22050);
  const int32_t header = int32_t(file.size()) - 4000;
  ASSERT_NE(Make(2), 0u);
  // The extra bytes are not zero, so they would be audible in the output if decoding ran past the
  // declared count.
  auto out = Play(Cat(file, std::vector<uint8_t>(6000, 0x77)), 2);
  EXPECT_EQ(S().stage, kSourceEnded);
  EXPECT_EQ(int32_t(S().bytes_consumed), 4000);
  EXPECT_EQ(Filled(input), 6000);
  std::vector<int16_t> left, right;
  for (size_t i = 0; i < pcm.size(); i += 2) {
    left.push_back(pcm[i]);
    right.push_back(pcm[i + 1]);
  }
  EXPECT_EQ(out[0], left);
  EXPECT_EQ(out[1], right);
  EXPECT_EQ(int32_t(S().header_size), header);

  // A decode call that made more than the count leaves: only the rest becomes playable.
  env.Call(PmwSourceSetSamplePosition, src, 1000 - 100);
  // Takes the output regions that the commit below hands over, so it has to come first. With the
  // position at 900 of 1,000, only 100 samples are still due.
  env.Call(PmwSourceOutputSpace, src, kOutArgs, kOutArgs + 4, kOutArgs + 8);
  // Stands for a decoder that made 500 samples and has finished, without running one.
  D().samples_produced = 500;
  D().bytes_consumed = 0;
  D().run_state = 3;
  int32_t before = Filled(rings[1]);
  env.Call(PmwSourceCommit, src);
  // Of the 500 samples, 100 become playable, which is 200 bytes. Ring 1 is checked to show that
  // the cut reaches the second channel too.
  EXPECT_EQ(Filled(rings[1]) - before, 200);
  EXPECT_EQ(int32_t(S().sample_position), 1000);
  EXPECT_EQ(int32_t(D().run_state), 0);
}

// The end room is the limit minus the position and is not clamped: 5000 - 1200 gives 3800, and 100
// - 300 gives -200. A limit of -1 means there is none, and the answer is kSourceNoEndRoom.
TEST_F(PmwSourceTest, OutputSpaceReportsRoomAndTheEndLimit) {
  struct Case {
    int32_t quantum, end_limit, end_position, to_end;
  } cases[] = {
      {kSourceNoQuantum, -1, 0, kSourceNoEndRoom},
      {100, -1, 0, kSourceNoEndRoom},
      {kSourceNoQuantum, 5000, 1200, 3800},
      {kSourceNoQuantum, 100, 300, -200},
  };
  ASSERT_NE(Make(2), 0u);
  Write(enc::EncodeChunked(Tone(10, 2), 2, 8000));
  env.Call(PmwSourceService);
  ASSERT_EQ(S().stage, kSourceDecoding);
  std::vector<std::vector<int16_t>> out(2);
  Drain(out);
  for (const auto& c : cases) {
    env.Call(PmwSourceSetQuantum, src, c.quantum);
    env.Call(PmwSourceSetEndLimit, src, c.end_limit);
    env.Call(PmwSourceSetEndPosition, src, c.end_position);
    // The call returns the start of ring 0, while the first result word gives the write position
    // as a sample index from there. The header pass may already have moved that position, so it is
    // worked out from the region.
    EXPECT_EQ(env.Call(PmwSourceOutputSpace, src, kOutArgs, kOutArgs + 4, kOutArgs + 8).u32(), kOut);
    uint32_t at = S().output_regions[0].address;
    EXPECT_EQ(int32_t(rex::GuestRead32(base, kOutArgs)), int32_t(at - kOut) / 2);
    EXPECT_LE(int32_t(S().output_regions[0].length), kSourceOutputTake);
    EXPECT_EQ(int32_t(rex::GuestRead32(base, kOutArgs + 4)), std::min(c.quantum, S().output_regions[0].length / 2));
    EXPECT_EQ(int32_t(rex::GuestRead32(base, kOutArgs + 8)), c.to_end);
    EXPECT_EQ(uint32_t(S().output_regions[1].address) - at, uint32_t(kOutSize + kOutOverhang))
        << "both rings move in step";
    // Hands both regions back unused, so each case finds the same room as the one before.
    for (int i = 1; i >= 0; --i)
      env.Call(PmwRingGiveBackRegion, rings[size_t(i)], 0,
               src + uint32_t(offsetof(PmwSourceRecord, output_regions)) + 8 * uint32_t(i));
  }
  EXPECT_EQ(int32_t(D().plugin_amount), kSourceNoQuantum);
}

// Chunked data ends when the position reaches the total. The plugin kind ends earlier, at 576
// samples short: position 424 of 1,000 ends it and 423 does not. A total of 0 ends it at once.
TEST_F(PmwSourceTest, FeedEnds) {
  struct Case {
    int16_t kind;
    int32_t total, position;
    bool ends;
  } cases[] = {
      {kPmwKindChunked, 1000, 1000, true}, {kPmwKindChunked, 1000, 999, false}, {kPmwKindPlugin, 1000, 424, true},
      {kPmwKindPlugin, 1000, 423, false},  {kPmwKindPlugin, 1000, 0, false},    {kPmwKindPlugin, 0, 0, true},
  };
  ASSERT_NE(Make(1), 0u);
  Write(enc::EncodeChunked(Tone(10, 1), 1, 8000));
  env.Call(PmwSourceService);
  ASSERT_EQ(S().stage, kSourceDecoding);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.total << " " << c.position);
    int32_t filled = Filled(input);
    // An earlier case may have ended the source, so the stage is put back before each feed.
    S().stage = kSourceDecoding;
    D().kind = c.kind;
    D().samples = c.total;
    D().run_state = 0;
    env.Call(PmwSourceSetSamplePosition, src, c.position);
    env.Call(PmwSourceFeed, src);
    EXPECT_EQ(S().stage, c.ends ? kSourceEnded : kSourceDecoding);
    if (c.ends || c.kind == kPmwKindPlugin) {
      EXPECT_EQ(Filled(input), filled) << "the input stays in the ring";
    } else {
      // A chunked feed that goes on has taken an input region and holds it. Giving it back keeps
      // the input the same for the next case.
      env.Call(PmwRingGiveBackRegion, input, 1, src + uint32_t(offsetof(PmwSourceRecord, input_region)));
    }
  }
}

// Every sample must still arrive although the decoder is held three times. After 2880 the limit
// moves to 3840, beyond the 3,000 frames, so the callback has nothing more to do.
TEST_F(PmwSourceTest, TheEndLimitHoldsTheDecoderUntilTheCallbackMovesIt) {
  auto f = enc::EncodeOwn(Tone(3000, 1), {});
  ASSERT_NE(Make(1), 0u);
  std::vector<int32_t> seen;
  int calls = 0;
  // The closure refers to locals of this test by reference, so the source must not be serviced
  // once the body has returned.
  uint32_t fn = Closure(0, [&](PPCContext&, uint8_t*, uint32_t arg) {
    EXPECT_EQ(arg, 0x55u);
    // Held at the limit for two feeds, then moved on, as looping does.
    if (++calls % 2 == 0) {
      seen.push_back(S().end_position);
      S().end_limit = S().end_limit + 960;
    }
    return 0u;
  });
  env.Call(PmwSourceSetEndCallback, src, fn, 0x55u);
  // Limits on block boundaries: a block cut by the limit loses its tail, as a loop end wants.
  env.Call(PmwSourceSetEndLimit, src, 960);
  auto out = Play(f.bytes, 1);
  EXPECT_EQ(out[0], f.reconstruction[0]);
  EXPECT_EQ(seen, (std::vector<int32_t>{960, 1920, 2880}));
}

TEST_F(PmwSourceTest, SilenceAndDiscardMoveEveryRingInStep) {
  ASSERT_NE(Make(2), 0u);
  // Fills both rings with a non-zero pattern; otherwise silence could not be told from memory that
  // was never written.
  std::memset(rex::GuestHost(base, kOut), 0x11, size_t(2 * (kOutSize + kOutOverhang)));
  env.Call(PmwSourceStop, src);
  S().silence_pending = 100;
  env.Call(PmwSourceService);
  for (uint32_t r : rings) EXPECT_EQ(Filled(r), 200);
  // Offset 196 is the last word of the 200 bytes, so the silence reaches its full length.
  EXPECT_EQ(rex::GuestRead32(base, kOut + 196), 0u);
  EXPECT_EQ(int32_t(S().silence_pending), 0);
  // More than fits: what the rings hold contiguously.
  S().silence_pending = 5000;
  env.Call(PmwSourceService);
  for (uint32_t r : rings) EXPECT_EQ(Filled(r), kOutSize);
  // The rings have 8192 - 200 = 7,992 bytes free, or 3,996 samples, so 1,004 of the 5,000 stay
  // pending for a later service.
  EXPECT_EQ(int32_t(S().silence_pending), 5000 - (kOutSize - 200) / 2);
  // Cleared first, or the rest of the silence could refill the room that the discard makes.
  S().silence_pending = 0;
  S().discard_pending = 1000;
  env.Call(PmwSourceService);
  for (uint32_t r : rings) EXPECT_EQ(Filled(r), kOutSize - 2000);
  EXPECT_EQ(int32_t(S().discard_pending), 0);
}

TEST_F(PmwSourceTest, TableAndRecordLife) {
  EXPECT_EQ(Make(3), 0u) << "two channel rings at most";
  EXPECT_EQ(Make(0), 0u);
  std::vector<uint32_t> made;
  for (uint32_t i = 0; i < kSourceCount; ++i) made.push_back(Make(1));
  // The two refused calls above used up no record: the first source made still sits at the start
  // of the table.
  EXPECT_EQ(made.front(), gPmwSources.addr);
  EXPECT_NE(made.back(), 0u);
  EXPECT_EQ(Make(1), 0u) << "a 33rd source";
  // The refused call has set src to 0, so it is pointed at a live record before S() is used again.
  src = made[4];
  EXPECT_EQ(S().end_limit, -1);
  EXPECT_EQ(S().quantum, kSourceNoQuantum);
  uint32_t info = S().info;
  env.Call(PmwSourceDestroy, made[4]);
  env.Call(PmwSourceDestroy, 0u);
  EXPECT_EQ(Ref<PmwSourceRecord>(made[4]).in_use, 0);
  EXPECT_EQ(uint16_t(Ref<PmwDecoderInfo>(info).in_use), 0);
  // With the table otherwise full, the freed record is the only one that can be given out, and its
  // decoder record comes back with it.
  EXPECT_EQ(Make(1), made[4]);
  EXPECT_EQ(S().info, info);
  // A second reset leaves the table alone.
  env.Call(PmwSourceReset);
  EXPECT_EQ(S().in_use, 1);
}

TEST_F(PmwSourceTest, Accessors) {
  enc::OwnOptions o;
  o.version = 4;
  o.loop = true;
  o.loop_start = 64;
  o.loop_end = 320;
  o.info_chunk = true;
  // The options store unsigned halfwords, so -120 is held as 65416. The accessors must extend the
  // sign to give -120 again.
  o.volume = uint16_t(-120);
  o.pan[0] = uint16_t(-7);
  o.pan[1] = 9;
  auto f = enc::EncodeOwn(Tone(400, 1), o);
  ASSERT_NE(Make(1), 0u);
  Write(f.bytes);
  // The bytes are in the ring but have not been parsed yet, so the accessors answer with their
  // defaults, -128 for the pan and 0 for the volume.
  EXPECT_EQ(env.Call(PmwSourceGetPan, src, 0).s32(), -128) << "still in the header stage";
  EXPECT_EQ(env.Call(PmwSourceGetVolumeBase, src).s32(), 0);
  env.Call(PmwSourceService);
  ASSERT_EQ(env.Call(PmwSourceGetStage, src).s32(), kSourceDecoding);
  EXPECT_EQ(env.Call(PmwSourceGetPan, src, 0).s32(), -7);
  EXPECT_EQ(env.Call(PmwSourceGetPan, src, 1).s32(), 9);
  EXPECT_EQ(env.Call(PmwSourceGetVolumeBase, src).s32(), -120);
  EXPECT_EQ(env.Call(PmwSourceGetLoopCount, src).s32(), 1);
  EXPECT_EQ(env.Call(PmwSourceGetLoopStart, src).s32(), 64);
  EXPECT_EQ(env.Call(PmwSourceGetLoopEnd, src).s32(), 320);
  EXPECT_EQ(env.Call(PmwSourceGetLoopStartByte, src).s32(), int32_t(D().range[1]));
  EXPECT_EQ(env.Call(PmwSourceGetLoopEndByte, src).s32(), int32_t(D().range[3]));
  EXPECT_EQ(env.Call(PmwSourceGetLoopStartByte, 0u).s32(), 0);
  EXPECT_EQ(env.Call(PmwSourceGetSampleCount, src).s32(), 400);
  EXPECT_EQ(env.Call(PmwSourceGetSampleRate, src).s32(), 44100);
  EXPECT_EQ(env.Call(PmwSourceGetChannelCount, src).s32(), 1);
  EXPECT_EQ(env.Call(PmwSourceGetBlockSamples, src).s32(), 32);
  EXPECT_EQ(env.Call(PmwSourceGetKind, src).s32(), kPmwKindOwn);

  // The width depends on both fields: sub-format 1 means 16 bits for kind 1 but 8 bits for kind 2.
  // The fields are written straight into the record, so no file of each kind is needed.
  struct Bits {
    int16_t kind;
    uint16_t sub;
    int32_t bits;
  } bits[] = {{0, 2, 16}, {1, 2, 4}, {1, 1, 16}, {2, 2, 4}, {2, 1, 8}, {2, 0, 16}, {3, 2, 16}, {4, 1, 16}};
  for (auto b : bits) {
    D().kind = b.kind;
    D().sub_format = b.sub;
    EXPECT_EQ(env.Call(PmwSourceGetSampleBits, src).s32(), b.bits) << b.kind << "/" << b.sub;
  }
  // Without a decoder record the accessors still answer, each with its own default. D() cannot be
  // used from here on.
  S().info = 0;
  EXPECT_EQ(env.Call(PmwSourceGetChannelCount, src).s32(), -1);
  EXPECT_EQ(env.Call(PmwSourceGetLoopStartByte, src).s32(), 0);
}

}  // namespace
}  // namespace quarn::test
