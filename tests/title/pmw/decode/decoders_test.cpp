// Decoder records, the own sound format, the container parsers and the decode dispatch, driven
// as the source module drives them: identify the head, then feed the data run by run.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <tuple>

#include "tests/title/pmw/pmw_fixture.h"
#include "title/pmw/decode/decoders.h"
#include "tools/sound_encoder/sound_encoder.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;
namespace enc = quarn::tools::sound;

// Interleaved samples. The channels get different base tones (220 and 330 Hz), so swapped channels
// are noticed, and the peak of 9000 + 3000 stays well inside 16 bits.
std::vector<int16_t> Tone(int32_t frames, int channels, int seed = 1) {
  std::vector<int16_t> v;
  for (int32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double t = double(i) / 44100.0;
      v.push_back(
          int16_t(9000 * std::sin(2 * M_PI * (220 + 110 * c) * t) + 3000 * std::sin(2 * M_PI * 1870 * t * seed)));
    }
  }
  return v;
}

class PmwDecoderTest : public PmwTest {
 protected:
  PmwDecoderTest() {
    CaptureLog();
    // The reset comes before the record is taken, so `info` is the first record of the pool in
    // each test.
    env.Call(PmwDecoderModuleReset);
    info = env.Call(PmwSourceReadHeader, 7, kRing, kCapacity, kRegion).u32();
  }
  PmwDecoderInfo& D() { return Ref<PmwDecoderInfo>(info); }

  uint32_t Put(const std::vector<uint8_t>& bytes) {
    std::memcpy(rex::GuestHost(base, kFile), bytes.data(), bytes.size());
    return kFile;
  }
  // Returns the header length when the head is understood, 0 when more bytes are needed and -1
  // when it is refused. `length` can claim fewer bytes than were copied; a negative one means all
  // of them.
  int32_t Parse(const std::vector<uint8_t>& bytes, int32_t length = -1) {
    Put(bytes);
    return env.Call(PmwParseHeader, info, kFile, length < 0 ? int32_t(bytes.size()) : length).s32();
  }
  // Decodes the data after the header run by run; the samples per channel.
  std::vector<std::vector<int16_t>> Decode(const std::vector<uint8_t>& bytes, int32_t header, int32_t chunk = 1000) {
    int channels = int8_t(D().channels);
    // At least one channel is made, so that a caller can look at out[0] even if the record has
    // none.
    std::vector<std::vector<int16_t>> out(size_t(std::max(channels, 1)));
    int32_t at = header;
    // The bound ends the loop if a decoder goes on producing without end.
    for (int guard = 0; guard < 100000; ++guard) {
      // Negative once `at` has passed the end; the call below then gets a length of 0.
      int32_t n = std::min<int32_t>(chunk, int32_t(bytes.size()) - at);
      env.Call(PmwDecoderSetInput, info, kFile + uint32_t(at), std::max(n, 0));
      // The order for a run is fixed: input, start, dispatch, read the results, finish. Without
      // the finish, the next start would leave the record in state 3.
      env.Call(PmwDecoderStart, info);
      env.Call(PmwDecodeDispatch, info);
      int32_t produced = env.Call(PmwDecoderGetSamplesProduced, info).s32();
      int32_t consumed = env.Call(PmwDecoderGetBytesConsumed, info).s32();
      EXPECT_EQ(int32_t(D().run_state), 3);
      for (int c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < produced; ++i) {
          // The channels lie one after the other in the ring, kRegion samples apart, so channel 1
          // starts at byte 2 * 2112. Each run is read from the ring's start.
          out[size_t(c)].push_back(int16_t(rex::GuestRead16(base, kRing + 2 * uint32_t(c * kRegion + i))));
        }
      }
      env.Call(PmwDecoderFinish, info);
      if (produced == 0) break;
      // Goes on by what was consumed, not by `chunk`: of 1000 bytes a mono run can take 55 blocks
      // of 18, or 990 bytes, and the last 10 are offered again.
      at += consumed;
    }
    return out;
  }

  // Parses `bytes` laid so that they end where an inaccessible page begins: a read past them
  // faults.
  int32_t ParseAtPageEnd(const std::vector<uint8_t>& bytes) {
    uint32_t at = kGuardPage - uint32_t(bytes.size());
    std::memcpy(rex::GuestHost(base, at), bytes.data(), bytes.size());
    EXPECT_TRUE(env.memory().SetProtect(kGuardPage, 0x1000, rex::Protect::kNone));
    int32_t r = env.Call(PmwParseHeader, info, at, int32_t(bytes.size())).s32();
    // Access is given back before returning, as the page is ordinary scratch memory for later use.
    EXPECT_TRUE(env.memory().SetProtect(kGuardPage, 0x1000, rex::Protect::kReadWrite));
    return r;
  }

  static constexpr uint32_t kGuardPage = kScratch + 0x80000;
  static constexpr uint32_t kRing = kScratch + 0x1000;
  static constexpr int32_t kCapacity = 2048;
  // 64 samples more than the capacity, as room for a block that runs past the ring's end.
  static constexpr int32_t kRegion = 2048 + 64;
  // Leaves 0x70000 bytes before the guard page, which bounds the files that Put can take.
  static constexpr uint32_t kFile = kScratch + 0x10000;
  uint32_t info = 0;
};

TEST_F(PmwDecoderTest, RecordPoolsHoldThirtyTwoAndReuseTheLowestFree) {
  ASSERT_EQ(info, gPmwDecoderInfoPool.addr);
  EXPECT_EQ(uint32_t(D().codec), gPmwCodecStatePool.addr);
  EXPECT_EQ(env.Call(PmwDecoderGetOwnPan, info, 0).u32(), 0xFF80u);
  std::vector<uint32_t> taken{info};
  // The fixture has taken one record, so 31 more use up the pool; the call after that gets 0.
  for (int i = 1; i < 32; ++i) taken.push_back(env.Call(PmwSourceReadHeader, 0, kRing, 1, 1).u32());
  EXPECT_NE(taken.back(), 0u);
  EXPECT_EQ(env.Call(PmwSourceReadHeader, 0, kRing, 1, 1).u32(), 0u);
  env.Call(PmwDecoderInfoRelease, taken[5]);
  // Releasing address 0 must do nothing. The next request gets record 5, the lowest and only free
  // one.
  env.Call(PmwDecoderInfoRelease, 0u);
  EXPECT_EQ(env.Call(PmwSourceReadHeader, 0, kRing, 1, 1).u32(), taken[5]);
  EXPECT_EQ(env.Call(PmwDecoderGetChannels, 0u).s32(), -1);
}

TEST_F(PmwDecoderTest, HeaderReaders) {
  enc::OwnOptions o;
  o.version = 4;
  o.loop = true;
  o.loop_start = 64;
  o.loop_end = 320;
  o.info_chunk = true;
  o.volume = 77;
  o.pan[0] = 0xFFF0;
  o.history = {11, 22, 33, 44};
  auto f = enc::EncodeOwn(Tone(400, 1), o);
  uint32_t head = Put(f.bytes), out = kScratch;
  // Passes eight output addresses, 4 bytes apart, to every reader; what a reader leaves alone
  // keeps the value of an earlier call.
  auto call = [&](PPCFunc* fn, int32_t len) {
    return env.Call(fn, head, len, out, out + 4, out + 8, out + 12, out + 16, out + 20, out + 24, out + 28).s32();
  };
  // The readers are tried one byte short of what they need and then with exactly that much: 16
  // here, then 18, 32, 60 and 88.
  EXPECT_EQ(call(PmwOwnHeaderRead, 15), -1);
  EXPECT_EQ(call(PmwOwnHeaderRead, 16), 0);
  EXPECT_EQ(rex::GuestRead16(base, out), uint16_t(f.header_length));
  EXPECT_EQ(rex::GuestRead32(base, out + 28), 32u);  // samples per block
  EXPECT_EQ(call(PmwOwnHeaderFrequency, 17), -1);
  EXPECT_EQ(call(PmwOwnHeaderFrequency, 18), 0);
  EXPECT_EQ(rex::GuestRead16(base, out), 500);
  EXPECT_EQ(call(PmwOwnHeaderVersion, 20), 0);
  EXPECT_EQ(rex::GuestRead8(base, out), 4);
  EXPECT_EQ(call(PmwOwnHeaderExtra, 31), -1);
  EXPECT_EQ(call(PmwOwnHeaderExtra, 32), 0);
  // The option lists both values of channel 0 and then those of channel 1, while the reader groups
  // them by age, so 11 and 33 stand together and 22 comes next.
  EXPECT_EQ(rex::GuestRead16(base, out), 11);      // ch0 recent
  EXPECT_EQ(rex::GuestRead16(base, out + 2), 33);  // ch1 recent
  EXPECT_EQ(rex::GuestRead16(base, out + 4), 22);
  EXPECT_EQ(call(PmwOwnHeaderRange, 59), -1);
  EXPECT_EQ(rex::GuestRead16(base, out + 4), 0);  // presence cleared first
  EXPECT_EQ(call(PmwOwnHeaderRange, 60), 0);
  EXPECT_EQ(rex::GuestRead16(base, out + 4), 1);
  EXPECT_EQ(rex::GuestRead32(base, out + 12), 64u);
  EXPECT_EQ(rex::GuestRead32(base, out + 20), 320u);
  // The information chunk follows the range block (at 56) and must lie wholly within the bytes.
  EXPECT_EQ(call(PmwSourceParseAinf, 87), -1);
  EXPECT_EQ(call(PmwSourceParseAinf, 88), 0);
  EXPECT_EQ(rex::GuestRead32(base, out), 1u);
  EXPECT_EQ(rex::GuestRead16(base, out + 8), 77);
  EXPECT_EQ(rex::GuestRead16(base, out + 12), 0xFFF0);
  // Spoils the first word of the head. The main reader then answers -2, unlike the -1 for too few
  // bytes, while the trailer reader accepts this same value.
  rex::GuestWrite16(base, head, 0x8001);
  EXPECT_EQ(call(PmwOwnHeaderRead, 64), -2);
  EXPECT_EQ(call(PmwOwnHeaderExtra, 64), -1);
  EXPECT_EQ(call(PmwOwnTrailerRead, 16), 0);
  EXPECT_EQ(rex::GuestRead16(base, out), uint16_t(f.header_length));
  EXPECT_EQ(call(PmwOwnTrailerRead, 15), -1);

  // Versions 3 and 5 keep the range block at 20; version 3 reads no history.
  for (int version : {3, 5}) {
    o.version = version;
    o.info_chunk = false;
    auto g = enc::EncodeOwn(Tone(400, 1), o);
    Put(g.bytes);
    EXPECT_EQ(call(PmwOwnHeaderRange, g.header_length), 0) << version;
    EXPECT_EQ(rex::GuestRead32(base, out + 12), 64u) << version;
  }
  EXPECT_EQ(call(PmwOwnHeaderExtra, 48), 0);
  EXPECT_EQ(rex::GuestRead16(base, out + 6), 64);  // version 5: the history is the range block's bytes 4 to 11
  // The bytes 0x80, 0x00 stand at index 2, and that index is the offset written to `out`.
  std::vector<uint8_t> find = {0, 0, 0x80, 0};
  Put(find);
  EXPECT_EQ(env.Call(PmwOwnFindHeader, head, 4, out).s32(), 0);
  EXPECT_EQ(rex::GuestRead32(base, out), 2u);
}

// The encoder's loops as the header readers find them: byte words that are file offsets, the loop
// start's block on a sector boundary, and the blocks themselves as a file without a loop has them.
TEST_F(PmwDecoderTest, EncodedLoopsStartOnASector) {
  struct LoopCase {
    int channels, version;
    bool info_chunk;
    int32_t start, end;
  };
  const LoopCase cases[] = {{1, 3, false, 0, 64},     {2, 3, false, 3200, 3232}, {1, 4, true, 96, 4000},
                            {2, 4, true, 1792, 4096}, {1, 5, false, 5120, 5984}, {2, 5, true, 32, 128}};
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch, version " << c.version << ", loop " << c.start << "-"
                                    << c.end);
    env.Call(PmwDecoderModuleReset);
    info = env.Call(PmwSourceReadHeader, 7, kRing, kCapacity, kRegion).u32();
    auto pcm = Tone(6000, c.channels);
    enc::OwnOptions o;
    o.channels = c.channels;
    o.version = c.version;
    o.info_chunk = c.info_chunk;
    o.volume = 55;
    // Encoded before the loop is set, from the same samples and otherwise equal options, to be
    // compared with the looped file below.
    auto plain = enc::EncodeOwn(pcm, o);
    o.loop = true;
    o.loop_start = c.start;
    o.loop_end = c.end;
    auto f = enc::EncodeOwn(pcm, o);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(Parse(f.bytes), f.header_length);
    // A block holds 32 samples of each channel in 18 bytes per channel.
    const int32_t block = 18 * c.channels;
    EXPECT_EQ(uint16_t(D().range_present), 1);
    EXPECT_EQ(int32_t(D().range[0]), c.start);
    EXPECT_EQ(int32_t(D().range[2]), c.end);
    // The loop start has to fall on a 2048-byte boundary. In the second case it lies 3200 / 32 *
    // 36 = 3600 bytes into the data, so a header of 496 bytes would bring it to 4096.
    EXPECT_EQ(int32_t(D().range[1]) % 2048, 0);
    EXPECT_EQ(int32_t(D().range[1]), f.header_length + c.start / 32 * block);
    EXPECT_EQ(int32_t(D().range[3]), f.header_length + c.end / 32 * block);
    EXPECT_EQ(int32_t(D().info_word), c.info_chunk ? 1 : 0);
    EXPECT_EQ(int16_t(uint16_t(D().own_volume)), c.info_chunk ? 55 : 0);
    if (c.version != 5) {  // version 5 takes its history from the range block
      // The headers differ in length, so the data is compared from each file's own header end.
      EXPECT_TRUE(std::equal(f.bytes.begin() + f.header_length, f.bytes.end(),
                             plain.bytes.begin() + plain.header_length, plain.bytes.end()));
    }
    EXPECT_EQ(Decode(f.bytes, f.header_length, 36 * 37), f.reconstruction);
  }
  enc::OwnOptions o;
  o.loop = true;
  // In turn: a start and an end that are no multiple of 32, an empty loop, an end beyond the 6000
  // samples although it is a multiple of 32, and a negative start.
  for (auto [start, end] : {std::pair{16, 64}, {0, 100}, {64, 64}, {0, 6016}, {-32, 64}}) {
    o.loop_start = start;
    o.loop_end = end;
    auto f = enc::EncodeOwn(Tone(6000, 1), o);
    EXPECT_NE(f.error, "") << start << "-" << end;
    EXPECT_TRUE(f.bytes.empty());
  }
}

struct OwnCase {
  int channels, version, key_mode;
  int32_t frames;
};

// 18 bytes for 32 samples cannot carry the tone exactly, so the output is compared with the
// encoder's own reconstruction and not with the source samples.
TEST_F(PmwDecoderTest, OwnBlocksDecodeToTheEncodersReconstruction) {
  // None of the frame counts is a multiple of 32, so every case ends in a partly used block: 4001
  // = 125 * 32 + 1.
  const OwnCase cases[] = {{1, 3, 0, 5000},  {2, 3, 0, 4001}, {1, 4, 8, 3333},
                           {2, 4, 16, 6000}, {1, 5, 20, 70},  {2, 5, 9, 2049}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch, version " << c.version << ", key " << c.key_mode);
    env.Call(PmwDecoderModuleReset);
    info = env.Call(PmwSourceReadHeader, 7, kRing, kCapacity, kRegion).u32();
    enc::OwnOptions o;
    o.channels = c.channels;
    o.version = c.version;
    o.key_mode = c.key_mode;
    o.history = {100, -50, 30, 7};
    auto f = enc::EncodeOwn(Tone(c.frames, c.channels), o);
    ASSERT_EQ(Parse(f.bytes), f.header_length);
    EXPECT_EQ(int16_t(D().kind), kPmwKindOwn);
    EXPECT_EQ(int32_t(D().samples), c.frames);
    auto key = enc::KeyParams(c.version, c.key_mode, c.frames);
    EXPECT_EQ(uint16_t(Ref<PmwCodecState>(D().codec).key_multiplier), key[1]);
    if (c.key_mode >= 8 && c.version >= 4) {
      EXPECT_NE(key[1], 0);
    }
    // For mono these 1332 bytes are 74 blocks or 2368 samples, more than the ring's 2048, so the
    // ring can limit a run; for stereo they are 37 blocks or 1184 samples.
    auto out = Decode(f.bytes, f.header_length, 36 * 37);
    ASSERT_EQ(out.size(), size_t(c.channels));
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_EQ(out[size_t(ch)], f.reconstruction[size_t(ch)]);
    // Exactly the samples in the header, not a count rounded up to whole blocks.
    EXPECT_EQ(int32_t(D().samples_delivered), c.frames);
  }
}

TEST_F(PmwDecoderTest, TheEndBlockStopsARun) {
  auto f = enc::EncodeOwn(Tone(320, 1), {});
  // The end block stands after 10 blocks; a header claiming more samples stops there.
  rex::GuestWrite32(base, kFile, 0);
  std::vector<uint8_t> bytes = f.bytes;
  // The count stands in bytes 12 to 15, high byte first. 320 is 0x0140, and changing byte 14 from
  // 0x01 to 0x10 makes it 0x1040, or 4160.
  bytes[14] = 0x10;  // samples 0x1040
  ASSERT_EQ(Parse(bytes), f.header_length);
  env.Call(PmwDecoderSetInput, info, kFile + uint32_t(f.header_length), int32_t(bytes.size()) - f.header_length);
  env.Call(PmwDecoderStart, info);
  env.Call(PmwDecodeDispatch, info);
  EXPECT_EQ(env.Call(PmwDecoderGetSamplesProduced, info).s32(), 320);
  // 10 blocks of 18 bytes: the end block itself is not counted as consumed.
  EXPECT_EQ(env.Call(PmwDecoderGetBytesConsumed, info).s32(), 180);
}

TEST_F(PmwDecoderTest, OwnHeadsThatWaitOrAreRefused) {
  auto f = enc::EncodeOwn(Tone(64, 1), {});
  // Heads cut short give 0, meaning wait for more, and not the -1 of a head that can never be
  // read.
  EXPECT_EQ(Parse(f.bytes, 15), 0);
  EXPECT_EQ(Parse(f.bytes, 19), 0);
  struct Bad {
    int at;
    uint8_t value;
  };
  // Block size, bits and channels the block decoder cannot take; a plug-in encoding with no
  // plug-in decoder.
  for (Bad b : {Bad{5, 20}, Bad{6, 8}, Bad{7, 0}, Bad{7, 3}, Bad{4, 5}}) {
    // A fresh copy for each row, so that exactly one byte is wrong at a time.
    auto bytes = f.bytes;
    bytes[size_t(b.at)] = b.value;
    EXPECT_EQ(Parse(bytes), -1) << b.at;
  }
  auto bytes = f.bytes;
  bytes[4] = 0x85;  // a negative encoding is the block codec
  EXPECT_EQ(Parse(bytes), f.header_length);
  // Kind 10 with no decode hook decodes nothing.
  D().kind = kPmwKindPlugin;
  env.Call(PmwDecoderStart, info);
  env.Call(PmwDecodeDispatch, info);
  // The run was started but did not reach state 3.
  EXPECT_EQ(int32_t(D().run_state), 1);
}

// Writes 32-bit words high byte first, the order in which AU and AIFF heads hold their numbers.
std::vector<uint8_t> Be(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> v;
  for (uint32_t w : words) v.insert(v.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
  return v;
}

TEST_F(PmwDecoderTest, ContainersIdentifyParseAndDecode) {
  // AU, 16-bit, low byte first as the title's files hold it.
  auto au = Be({0x2E736E64, 24, 8, 3, 22050, 2});
  au.insert(au.end(), {0x34, 0x12, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80});
  ASSERT_EQ(Parse(au), 24);
  EXPECT_EQ(int16_t(D().kind), kPmwKindAu);
  // 8 data bytes are 2 samples of 2 bytes for each of the 2 channels.
  EXPECT_EQ(int32_t(D().samples), 2);
  auto s = Decode(au, 24);
  EXPECT_EQ(s[0], (std::vector<int16_t>{0x1234, 1}));
  EXPECT_EQ(s[1], (std::vector<int16_t>{-1, -32768}));

  // Chunked: 8-bit unsigned stereo.
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0,   0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't',  ' ',
                              16,  0,   0,   0,   1,   0,   2,   0,   0x44, 0xAC, 0,   0,   0,    0,    0,    0,
                              2,   0,   8,   0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   0x80, 0xFF, 0x00, 0x81};
  // 12 bytes of file head, 24 of format chunk and 8 of data chunk head.
  ASSERT_EQ(Parse(wav), 44);
  EXPECT_EQ(int16_t(D().kind), kPmwKindChunked);
  s = Decode(wav, 44);
  // An unsigned byte b becomes (b - 128) * 256: 0x80 gives 0, 0x00 gives -32768, 0xFF gives 32512
  // and 0x81 gives 256.
  EXPECT_EQ(s[0], (std::vector<int16_t>{0, -32768}));
  EXPECT_EQ(s[1], (std::vector<int16_t>{32512, 256}));

  // Tagged: 16-bit big-endian, header of 3 x 16 bytes.
  std::vector<uint8_t> tagged(48, 0);
  std::memcpy(tagged.data(), "QPCM", 4);
  // The header length in units of 16 bytes, hence the 48 expected from Parse.
  tagged[7] = 3;
  tagged[15] = 4;  // data size
  // The rate, high byte first: 0x3E80 is 16000.
  tagged[42] = 0x3E;
  tagged[43] = 0x80;
  tagged.insert(tagged.end(), {0x12, 0x34, 0xFF, 0xFE});
  ASSERT_EQ(Parse(tagged), 48);
  EXPECT_EQ(int32_t(D().rate), 16000);
  s = Decode(tagged, 48);
  EXPECT_EQ(s[0], (std::vector<int16_t>{0x1234, -2}));
  // One byte of the rate is missing, so the head has to wait.
  EXPECT_EQ(Parse(tagged, 43), 0);
}

// Broken heads of every format: refused or waiting, never read past their bytes.
TEST_F(PmwDecoderTest, BrokenContainerHeads) {
  // Hides the fixture's Parse on purpose: without a length, the bytes now end at the inaccessible
  // page, so a read past them faults.
  auto Parse = [this](const std::vector<uint8_t>& bytes, int32_t length = -1) {
    if (length >= 0) return PmwDecoderTest::Parse(bytes, length);
    return ParseAtPageEnd(bytes);
  };
  EXPECT_EQ(Parse(Be({0x2E736E64, 24, 8, 3})), 0);                   // truncated AU
  EXPECT_EQ(Parse(Be({0x2E736E64, 0xFFFFFF00, 8, 3, 8000, 1})), 0);  // header beyond the bytes
  EXPECT_EQ(Parse(Be({0x2E736E64, 24, 8, 3, 8000, 0})), -1);         // no channels
  EXPECT_EQ(Parse(Be({0x2E736E64, 24, 8, 9, 8000, 1})), -1);         // unknown encoding: never readable
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'A', 'V',
                              'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,   1,   0};
  EXPECT_EQ(Parse(wav), -1);  // format chunk cut short
  EXPECT_EQ(Parse({'Q', 'Q', 'Q', 'Q', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), -1);

  // A format chunk tag in the last bytes, a data tag with no size after it.
  EXPECT_EQ(Parse({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0, 'f', 'm', 't', ' '}), -1);
  std::vector<uint8_t> cut = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V',  'E',  'f', 'm',
                              't', ' ', 16,  0,   0, 0, 1, 0, 2,   0,   0x44, 0xAC, 0,   0,
                              0,   0,   0,   0,   2, 0, 8, 0, 'd', 'a', 't',  'a',  4,   0};
  EXPECT_EQ(Parse(cut), -1);
  // Cut back to the file head and a whole format chunk. With a complete data chunk added, the
  // channel count of 0 is the one thing wrong.
  cut.resize(36);
  cut[22] = 0;  // no channels
  cut.insert(cut.end(), {'d', 'a', 't', 'a', 4, 0, 0, 0});
  EXPECT_EQ(Parse(cut), -1);
  // Own-format heads cut inside every optional part parse as far as they reach (even lengths:
  // an own-format head at an odd address is refused).
  enc::OwnOptions o;
  o.version = 4;
  o.loop = true;
  o.loop_end = 64;
  o.info_chunk = true;
  auto own = enc::EncodeOwn(Tone(64, 1), o);
  // Only the header stays, so the cuts below fall inside the optional parts and not in the sound
  // data.
  own.bytes.resize(size_t(own.header_length));
  for (size_t n : {16, 18, 20, 30}) {
    EXPECT_EQ(Parse(std::vector<uint8_t>(own.bytes.begin(), own.bytes.begin() + long(n))), 0) << n;
  }
  // From 32 bytes on the full header length is returned, even where a later part is cut off.
  for (size_t n : {32, 58, 60, 86}) {
    EXPECT_EQ(Parse(std::vector<uint8_t>(own.bytes.begin(), own.bytes.begin() + long(n))), own.header_length) << n;
  }
  // The last cut, at 86 bytes, is 2 short of the whole information chunk, so the chunk is not
  // taken.
  EXPECT_EQ(int32_t(D().info_word), 0);
  EXPECT_EQ(Parse(own.bytes), own.header_length);
  EXPECT_EQ(int32_t(D().info_word), 1);

  // A form whose first chunk is neither format nor sound data, so the parser has to step over it
  // by its size. The 5000 bytes match a form size of 4992 plus the 8-byte head.
  auto aiff = [](uint32_t form, uint32_t chunk) {
    auto v = Be({0x464F524D, form, 0x41494646, 0x4F544852, chunk});
    v.resize(5000, 0);
    return v;
  };
  EXPECT_EQ(Parse(aiff(4992, 4000)), 0);         // chunk reaches past the bytes: wait
  EXPECT_EQ(Parse(aiff(4992, 0xFFFFFFF8)), -1);  // a size that would wrap the walk
  EXPECT_EQ(Parse(aiff(4992, 0x7FFFFFF0)), -1);  // a chunk larger than its form
  // Here the form is the larger of the two when its size is read as unsigned, so the chunk fits it
  // and the parser waits for bytes.
  EXPECT_EQ(Parse(aiff(0xFFFFFF00, 0x7FFFFFF0)), 0);
  auto big = aiff(0xFFFFFF00, 0x7FFFFFF0);
  // The same head with as many bytes as the header stage will take: waiting would never end, so it
  // is refused.
  big.resize(kPmwHeadLimit);
  EXPECT_EQ(Parse(big), -1);           // the header stage reads no further
  EXPECT_EQ(Parse(aiff(100, 8)), -1);  // walks off the form's end without the chunks
  EXPECT_EQ(Parse(aiff(4992, 8), 4095), 0);
}

// Samples wider than the converter reads (12-bit AIFF) and a sample count near the 32-bit limit
// (AU): the run stays within the input, which ends at an inaccessible page.
TEST_F(PmwDecoderTest, OddWidthsAndHugeCountsStayWithinTheInput) {
  auto v = Be({0x464F524D, 4992, 0x41494646, 0x434F4D4D, 18, 0x00010000, 0x0100000C, 0x400EAC44});
  // 12 bytes of form head, 8 of chunk head and 18 of format data. The sound chunk after it, 8 +
  // 4954 bytes, brings the file to 5000.
  v.resize(38, 0);
  auto ssnd = Be({0x53534E44, 4954, 0, 0});
  v.insert(v.end(), ssnd.begin(), ssnd.end());
  v.resize(5000, 0x11);
  // The data size of 0x80000040 claims over a thousand million 16-bit samples, while 4073 bytes
  // follow the head. That count is odd, so the last sample is half missing.
  auto au = Be({0x2E736E64, 24, 0x80000040, 3, 8000, 1});
  au.resize(4097, 0x22);
  for (const auto& file : {v, au}) {
    uint32_t at = kGuardPage - uint32_t(file.size());
    std::memcpy(rex::GuestHost(base, at), file.data(), file.size());
    ASSERT_TRUE(env.memory().SetProtect(kGuardPage, 0x1000, rex::Protect::kNone));
    int32_t header = env.Call(PmwParseHeader, info, at, int32_t(file.size())).s32();
    EXPECT_GT(header, 0);
    env.Call(PmwDecoderSetInput, info, at + uint32_t(header), int32_t(file.size()) - header);
    env.Call(PmwDecoderStart, info);
    env.Call(PmwDecodeDispatch, info);
    // The page is opened again before the results are checked, so a failed check does not leave it
    // closed.
    ASSERT_TRUE(env.memory().SetProtect(kGuardPage, 0x1000, rex::Protect::kReadWrite));
    EXPECT_GT(int32_t(D().samples_produced), 0);
    EXPECT_LE(int32_t(D().bytes_consumed), int32_t(file.size()) - header);
    env.Call(PmwDecoderFinish, info);
  }
}

TEST_F(PmwDecoderTest, RecordRoutines) {
  // Input units: blocks for the own format, frames for the others.
  D().kind = 0;
  // With a block size of 0 there is nothing to divide by, and the amount must simply be 0.
  D().block_size = 0;
  env.Call(PmwDecoderSetInput, info, kFile, 4096);
  EXPECT_EQ(int32_t(D().input_amount), 0);
  D().kind = 1;
  D().bits = 8;
  D().channels = 2;
  env.Call(PmwDecoderSetInput, info, kFile, 4096);
  // 4096 bytes at 2 channels of 1 byte each are 2048 frames.
  EXPECT_EQ(int32_t(D().input_amount), 2048);
  D().run_state = 3;
  // A finished run stays in state 3 on a new start; it has to be cleared first.
  env.Call(PmwDecoderStart, info);
  EXPECT_EQ(int32_t(D().run_state), 3);
  // The two results fit a division by 96 that rounds towards zero: -95 gives 0 and -96 gives -1.
  env.Call(PmwPluginSetAmount, info, -95);
  EXPECT_EQ(int32_t(D().plugin_blocks), 0);
  env.Call(PmwPluginSetAmount, info, -96);
  EXPECT_EQ(int32_t(D().plugin_blocks), -1);
  D().own_pan[1] = 0xFF80;
  // The pan comes back as an unsigned 16-bit value, 65408, and not as -128.
  EXPECT_EQ(env.Call(PmwDecoderGetOwnPan, info, 1).s32(), 65408);
  D().raw_kind = 7;
  env.Call(PmwDecoderSetRawStream, info);
  EXPECT_EQ(env.Call(PmwDecoderGetKind, info).s32(), 7);
  EXPECT_EQ(env.Call(PmwDecoderGetChannels, info).s32(), 2);
  EXPECT_EQ(int32_t(D().work_samples_per_block), 1024);
  // Saving and restoring the codec's history and key.
  auto& c = Ref<PmwCodecState>(D().codec);
  c.history[0] = 1, c.history[1] = 2, c.history[2] = 3, c.history[3] = 4;
  c.key_state = 9;
  env.Call(PmwDecoderSaveCodec, info);
  EXPECT_EQ(int16_t(D().saved_history[1]), 3);  // channel 1's most recent
  // The reset clears the codec's own history but not the saved copy, so the restore below can
  // bring the values back.
  env.Call(PmwDecoderReset, info);
  EXPECT_EQ(int16_t(c.history[0]), 0);
  EXPECT_EQ(uint16_t(c.key_state), 9);  // a reset keeps the key
  c.key_state = 0;
  env.Call(PmwDecoderRestoreCodec, info);
  EXPECT_EQ(int16_t(c.history[3]), 4);
  EXPECT_EQ(uint16_t(c.key_state), 9);
  c.run_state = 2;
  env.Call(PmwCodecAcknowledge, uint32_t(D().codec));
  EXPECT_EQ(int32_t(c.run_state), 2);
}

TEST_F(PmwDecoderTest, DispatchHookAndRingLimits) {
  std::vector<std::pair<int32_t, int32_t>> seen;
  D().decode_hook = Closure(0, [&](PPCContext& ctx, uint8_t* b, uint32_t word) {
    rex::Args a(ctx, b);
    EXPECT_EQ(word, 0x55u);
    seen.emplace_back(a.s32(2), a.s32(3));
    return 0u;
  });
  D().decode_hook_word = 0x55;
  D().kind = 7;  // a raw-stream kind: nothing decodes it, the hook is still told
  D().bytes_consumed = 10;
  // Close to where the running byte count wraps, so the difference told to the hook has to cross
  // the wrap.
  D().hook_consumed = 0x7FFFFFF0;
  env.Call(PmwDecodeDispatch, info);
  ASSERT_EQ(seen.size(), 1u);
  // 15 bytes up to 0x7FFFFFFF, where the count starts again at 0, and the 10 after it make 25.
  EXPECT_EQ(seen[0].first, 25);
  // A full ring converts nothing but still advances.
  std::vector<uint8_t> au = Be({0x2E736E64, 24, 8, 2, 8000, 1});
  au.insert(au.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(Parse(au), 24);
  env.Call(PmwDecoderSetInput, info, kFile + 24, 8);
  // The ring is marked full, so there is no room for a single sample.
  D().fill_count = kCapacity;
  env.Call(PmwDecoderStart, info);
  env.Call(PmwDecodeDispatch, info);
  EXPECT_EQ(int32_t(D().samples_produced), 0);
  EXPECT_EQ(int32_t(D().run_state), 3);
  // The hook set above is still in place and is told of the run even though nothing was consumed
  // or produced.
  EXPECT_EQ(seen.back(), (std::pair<int32_t, int32_t>{0, 0}));
}

TEST_F(PmwDecoderTest, ChunkedFourBitAndAiffRates) {
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0,   0,   0,   0,   'W',  'A',  'V', 'E', 'f', 'm', 't', ' ',
                              16,  0,   0,   0,   1,   0,   2,   0,   0x44, 0xAC, 0,   0,   0,   0,   0,   0,
                              1,   0,   4,   0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   1,   2,   3,   4};
  ASSERT_EQ(Parse(wav), 44);
  EXPECT_EQ(uint16_t(D().sub_format), 2);
  EXPECT_EQ(D().block_size, 4);
  auto s = Decode(wav, 44);
  // The 4 bytes make one sample per channel. Channel 0 takes the first and third byte with the
  // later one high, so 1 and 3 give 0x0301.
  EXPECT_EQ(s[0], (std::vector<int16_t>{0x0301}));
  EXPECT_EQ(s[1], (std::vector<int16_t>{0x0402}));
  wav[20] = 2;  // format code 2
  EXPECT_EQ(Parse(wav), -1);
  // A head that is both tagged and chunked is tagged.
  std::vector<uint8_t> both(48, 0);
  std::memcpy(both.data(), "QPCM", 4);
  std::memcpy(both.data() + 8, "WAVE", 4);
  both[9] = 7;
  both[43] = 100;
  EXPECT_EQ(Parse(both), 0);
  EXPECT_EQ(int16_t(D().kind), kPmwKindTagged);
  EXPECT_EQ(D().channels, 4);

  // The rate is an 80-bit float. With exponent 0x400E the top 16 mantissa bits are the rate
  // itself, 0xAC44 = 44100; one less halves it to 22050. With 0x400F, 0xBB80 would stand for
  // 96000, which does not fit 16 bits and reads as 0.
  for (auto [exponent, mantissa, rate] :
       {std::tuple{0x400E, 0xAC44, 44100}, std::tuple{0x400D, 0xAC44, 22050}, std::tuple{0x400F, 0xBB80, 0}}) {
    auto v = Be({0x464F524D, 4992, 0x41494646, 0x434F4D4D, 18, 0x00010000, 0x00100010});
    v.resize(28);
    v.insert(v.end(),
             {uint8_t(exponent >> 8), uint8_t(exponent), uint8_t(mantissa >> 8), uint8_t(mantissa), 0, 0, 0, 0, 0, 0});
    auto ssnd = Be({0x53534E44, 4954, 0, 0});
    v.insert(v.end(), ssnd.begin(), ssnd.end());
    v.resize(5000, 0);
    if (rate == 0) {
      EXPECT_EQ(Parse(v), -1) << "a rate of 0 is refused";
      continue;
    }
    // 38 bytes up to the sound chunk, its 8-byte head and the two words, 8 bytes in all, that
    // stand before the samples.
    ASSERT_EQ(Parse(v), 54);
    EXPECT_EQ(int32_t(D().rate), rate);
    EXPECT_EQ(int32_t(D().samples), 16);
  }
}

TEST_F(PmwDecoderTest, OwnRunEdges) {
  // 70 samples: the last block delivers 6 of its 32.
  auto f = enc::EncodeOwn(Tone(70, 1), {});
  ASSERT_EQ(Parse(f.bytes), f.header_length);
  auto out = Decode(f.bytes, f.header_length);
  EXPECT_EQ(out[0], f.reconstruction[0]);
  // A run ending past the ring's capacity copies the spill to the ring's start.
  env.Call(PmwDecoderModuleReset);
  // A ring of 100 samples with regions of 164, which again leaves 64 samples for a block that
  // crosses the end.
  info = env.Call(PmwSourceReadHeader, 7, kRing, 100, 164).u32();
  auto g = enc::EncodeOwn(Tone(200, 2), {.channels = 2});
  ASSERT_EQ(Parse(g.bytes), g.header_length);
  // A ring that wraps: 10 samples to its end, 64 free in all; one block reaches 22 past the end.
  env.Call(PmwDecoderSetQueryHook, info,
           Closure(2,
                   [](PPCContext& ctx, uint8_t* b, uint32_t) {
                     rex::Args a(ctx, b);
                     // Write position 90 of 100, so a block of 32 samples ends at 122 and 22 of
                     // them must be copied to the start.
                     rex::GuestWrite32(b, a.u32(2), 90);
                     rex::GuestWrite32(b, a.u32(3), 64);
                     rex::GuestWrite32(b, a.u32(4), 1000);
                     return 0u;
                   }),
           0u);
  env.Call(PmwDecoderSetInput, info, kFile + uint32_t(g.header_length), 36 * 3);
  env.Call(PmwDecoderStart, info);
  env.Call(PmwDecodeDispatch, info);
  // Three blocks were offered and 64 samples are free, but the run stops after the block that
  // reached the ring's end.
  ASSERT_EQ(int32_t(D().samples_produced), 32);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 22; ++i) {
      // The first 10 samples filled the ring up to its end, so its start holds samples 10 to 31 of
      // the block.
      EXPECT_EQ(int16_t(rex::GuestRead16(base, kRing + 2 * uint32_t(c * 164 + i))),
                g.reconstruction[size_t(c)][size_t(10 + i)]);
    }
  }
  // The down-mix variant writes the same samples to both channels.
  env.Call(PmwDecoderFinish, info);
  rex::GuestWrite32(base, gPmwStereoDownmix, 1);
  // The second block, 36 bytes on. The hook still answers 90, so the output is split in the same
  // way.
  env.Call(PmwDecoderSetInput, info, kFile + uint32_t(g.header_length) + 36, 36);
  env.Call(PmwDecoderStart, info);
  env.Call(PmwDecodeDispatch, info);
  // The switch is a global and is set back before the checks.
  rex::GuestWrite32(base, gPmwStereoDownmix, 0);
  EXPECT_EQ(int32_t(D().samples_produced), 32);
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, kRing), rex::GuestHost(base, kRing + 2 * 164), 2 * 22), 0);
  // Byte 180 is sample 90, where the first 10 samples of the block were written; the other 22 were
  // compared at the ring's start.
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, kRing + 180), rex::GuestHost(base, kRing + 2 * 164 + 180), 2 * 10), 0);
}

TEST_F(PmwDecoderTest, OwnHeaderEdges) {
  enc::OwnOptions o;
  o.version = 4;
  o.key_mode = 8;
  auto f = enc::EncodeOwn(Tone(64, 1), o);
  ASSERT_EQ(Parse(f.bytes), f.header_length);
  EXPECT_EQ(uint16_t(D().fixed_key[1]), enc::KeyParams(4, 8, 64)[1]);  // defaults loaded into the record
  EXPECT_EQ(env.Call(PmwDecoderGetOwnPan, info, 0).u32(), 0xFF80u);
  auto bytes = f.bytes;
  // The stored length is 4 less than the header's: 0x7FFC + 4 = 0x8000, which is -32768 as a
  // signed 16-bit number.
  bytes[2] = 0x7F;
  bytes[3] = 0xFC;  // header length 0x8000 reads back negative
  EXPECT_LT(Parse(bytes), 0);
  std::vector<uint8_t> odd = f.bytes;
  Put(odd);
  // Moves the same valid head to an odd address, so the address is the reason for the refusal.
  std::memmove(rex::GuestHost(base, kFile + 1), rex::GuestHost(base, kFile), odd.size());
  EXPECT_EQ(env.Call(PmwParseHeader, info, kFile + 1, int32_t(odd.size())).s32(), -1);
  // With a plug-in context, the plug-in kind is set up and its set-up hook told the key.
  bytes = f.bytes;
  bytes[4] = 5;
  bytes[7] = 2;
  // Encoding 5 was refused in the earlier test, where the record had no plug-in context; setting
  // one makes it acceptable.
  D().plugin_context = 0x1234;
  uint32_t key_seen = 0;
  rex::GuestRef<PmwKeyStateGlobal>(base, gPmwKeyState).setup_hook =
      Closure(1, [&](PPCContext& ctx, uint8_t* b, uint32_t c) {
        rex::Args a(ctx, b);
        EXPECT_EQ(c, 0x1234u);
        key_seen = rex::GuestRead16(b, a.u32(2) + 4);
        return 0u;
      });
  EXPECT_EQ(Parse(bytes), f.header_length);
  EXPECT_EQ(int16_t(D().kind), kPmwKindPlugin);
  EXPECT_EQ(D().block_size, 128);
  EXPECT_EQ(key_seen, enc::KeyParams(4, 8, 64)[1]);
}

// Files written by an independent tool decode to the samples of their source.
class PmwSoxTest : public PmwDecoderTest {
 protected:
  static bool HaveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }
  std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The process id in the name keeps test processes that run at the same time from using each
  // other's files.
  std::string Temp(const char* name) { return testing::TempDir() + "pmw_" + std::to_string(::getpid()) + "_" + name; }
};

TEST_F(PmwSoxTest, AuAndAiffFromSox) {
  constexpr int32_t kFrames = 5000;
  // A missing tool fails the test rather than skipping it, so the gap is noticed.
  if (!HaveSox()) GTEST_FAIL() << "sox is not installed (tools/deps)";
  struct Case {
    const char* name;
    int channels;
    const char* args;  // output format
  };
  for (Case c : {Case{"mu.au", 1, "-e mu-law -b 8"}, Case{"s8.au", 1, "-e signed-integer -b 8"},
                 Case{"mono.aiff", 1, "-e signed-integer -b 16"}, Case{"stereo.aiff", 2, "-e signed-integer -b 16"}}) {
    SCOPED_TRACE(c.name);
    auto pcm = Tone(kFrames, c.channels);
    std::string raw = Temp("src.raw"), file = Temp(c.name);
    {
      // The inner block closes the stream, which writes the file out in full before sox reads it.
      std::ofstream out(raw, std::ios::binary);
      // High byte first, to match the -B option in the command below.
      for (int16_t v : pcm) out.put(char(uint16_t(v) >> 8)).put(char(v & 0xFF));
    }
    std::string cmd = "sox -t raw -r 22050 -e signed-integer -b 16 -B -c " + std::to_string(c.channels) + " " + raw +
                      " " + c.args + " " + file;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // The expected samples: sox's own reading of its file.
    std::string back = Temp("back.raw");
    // Mu-law and 8-bit files have lost detail, so the source samples cannot be expected back
    // exactly; sox's reading of its own file can.
    ASSERT_EQ(std::system(("sox " + file + " -t raw -e signed-integer -b 16 -B " + back).c_str()), 0);
    auto expect_bytes = ReadFile(back);
    auto bytes = ReadFile(file);
    // In the broken-heads test an AIFF head with 4095 bytes only waits, so a smaller file would
    // not suit the parse below.
    ASSERT_GE(bytes.size(), 4096u);
    env.Call(PmwDecoderModuleReset);
    info = env.Call(PmwSourceReadHeader, 7, kRing, kCapacity, kRegion).u32();
    // The parser sees at most the first 8192 bytes, while Decode gets the whole file.
    int32_t header = Parse(bytes, std::min<int32_t>(int32_t(bytes.size()), 8192));
    ASSERT_GT(header, 0);
    EXPECT_EQ(int32_t(D().samples), kFrames);
    EXPECT_EQ(int32_t(D().rate), 22050);
    auto out = Decode(bytes, header);
    ASSERT_EQ(out.size(), size_t(c.channels));
    for (int ch = 0; ch < c.channels; ++ch) {
      ASSERT_EQ(out[size_t(ch)].size(), size_t(kFrames));
      for (size_t i = 0; i < size_t(kFrames); ++i) {
        // Byte position in the interleaved 16-bit samples: sample 3 of channel 1 in stereo is at 2
        // * (3 * 2 + 1) = 14, with the high byte first.
        size_t k = 2 * (i * size_t(c.channels) + size_t(ch));
        ASSERT_EQ(out[size_t(ch)][i], int16_t(expect_bytes[k] << 8 | expect_bytes[k + 1])) << i;
      }
    }
    std::remove(file.c_str());
  }
}

}  // namespace
}  // namespace quarn::test
