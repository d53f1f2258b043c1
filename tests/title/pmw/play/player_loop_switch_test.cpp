// Switching a loop off at any point of decoding: the player plays the loop region whole turns
// until the turn the input had reached, then the rest of the file, with no sample lost, repeated
// or taken from elsewhere. Every read completes before the next serve, so each switch point
// lands at the same place of decoding on every run.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rex/core/service.h"
#include "rex/xapi/file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/title/pmw/output_fixture.h"
#include "title/pmw/files/devices.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/play/player_internal.h"
#include "title/pmw/play/players.h"
#include "tools/quarn_data/archive.h"
#include "tools/sound_encoder/sound_encoder.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;
namespace enc = quarn::tools::sound;
namespace fs = std::filesystem;

constexpr int32_t kRate = 48000;
constexpr int32_t kDeviceBusy = 2;

std::vector<int16_t> Tone(int32_t frames, double freq) {
  std::vector<int16_t> s;
  for (int32_t i = 0; i < frames; ++i)
    s.push_back(int16_t(std::lround((0.35 + 0.3 * std::sin(2 * M_PI * freq * i / kRate)) * 32767)));
  return s;
}

struct LoopFile {
  const char* name;
  int32_t frames, start_block, end_block;
};

class PmwLoopSwitchTest : public PmwOutputTest {
 protected:
  PmwLoopSwitchTest() : PmwOutputTest({false, false}) {}
  ~PmwLoopSwitchTest() override { rex::SetService<rex::xapi::FileSystem>(nullptr); }

  // Own-format looping files from the encoder, packed into an archive, with the library up in
  // thread model 1.
  void SetUpFiles(const std::vector<LoopFile>& files) {
    fs::path dir = temp.path() / "sounds";
    fs::create_directories(dir);
    for (const LoopFile& c : files) {
      enc::OwnOptions o;
      o.channels = 1;
      o.rate = kRate;
      o.loop = true;
      o.loop_start = c.start_block * 32;
      o.loop_end = c.end_block * 32;
      made.push_back(enc::EncodeOwn(Tone(c.frames, 210), o));
      ASSERT_EQ(made.back().error, "") << c.name;
      const auto& bytes = made.back().bytes;
      std::ofstream(dir / c.name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<quarn::data::PackedFile> packed;
    std::string error;
    ASSERT_TRUE(quarn::data::PackArchive(dir, temp.path() / "sound.qar", temp.path() / "sound.toc", packed, error))
        << error;
    fs_.SetRoot("game", temp.path().string(), true);
    fs_.SetRoot("d", temp.path().string(), true);
    rex::SetService<rex::xapi::FileSystem>(&fs_);
    ASSERT_EQ(env.Call(PmwInitAudioOutput, engine, mastering).s32(), 0);
    PutText(kRoot + 8, "game:\\");
    env.Write32(kRoot, kRoot + 8);
    env.Call(PmwInitFileSystem, kRoot);
    ASSERT_EQ(env.Call(PmwInitThreads, 1, 0u).u32(), 1u);
    env.Call(PmwInitLibrary);
    CaptureLog();
    PutText(kName, "sound.qar");
    ASSERT_EQ(env.Call(PmwMemLoadStart, 0, kName, 0u, kImage, 0x1000u).s32(), 0);
    int32_t st = 2;
    for (int i = 0; i < 200000 && st == 2; ++i) {
      env.Call(PmwExecuteServers);
      st = env.Call(PmwMemLoadGetState, 0).s32();
      if (st == 2) std::this_thread::yield();
    }
    ASSERT_EQ(st, 3) << "directory load";
  }

  // Runs the file device alone until the stream's read is done, so the serve that follows sees
  // it done.
  void SettleRead(uint32_t player) {
    uint32_t stream = Ref<PmwPlayerHandle>(player).stream;
    if (!stream) return;
    const auto& s = Ref<PmwStreamObject>(stream);
    while (s.in_flight && env.Call(PmwDevStatus, uint32_t(s.device)).s32() == kDeviceBusy) {
      env.Call(PmwFsRunServe);
      env.Call(PmwFsCollectReads);
      std::this_thread::yield();
    }
  }

  uint32_t Queued(uint32_t player) {
    uint32_t voice = Ref<PmwVoiceSlot>(Ref<PmwPlayerHandle>(player).voice_slot).voice;
    uint32_t ev = Ref<PmwVoiceObject>(voice).engine_voice;
    if (!ev) return 0;
    EXPECT_EQ(Method(ev, rex::audio::voice_slot::kGetState, kState).u32(), rex::audio::kOk);
    return env.Read32(kState + 4);
  }

  // Plays file k, switching the loop off once the source has made `switch_at` samples (unrolled
  // over the turns) and, when `dry`, has taken all its input; mixes `mix` frames whenever the
  // voice has two blocks, so the output holds no gap. With `starve` above 0 the stream reads only
  // on every starve-th serve, so the input runs thin. Gives the player's last state.
  int32_t Play(int32_t k, size_t switch_at, uint32_t mix, int starve, bool dry) {
    uint32_t p = env.Call(PmwPlayerCreate, 2, area, 360932);
    EXPECT_NE(p, 0u);
    if (!p) return -1;
    {
      std::lock_guard lk(capture_mutex);
      captured.clear();
    }
    env.Call(PmwPlayerStartSource, p, 0, k);
    bool switched = false;
    int32_t state = 0;
    for (int i = 0; i < 400000; ++i) {
      SettleRead(p);
      if (starve > 0 && Ref<PmwPlayerHandle>(p).stream) {
        env.Call(PmwStreamSetHold, uint32_t(Ref<PmwPlayerHandle>(p).stream), i % starve != 0 ? 1u : 0u);
      }
      env.Call(PmwExecuteServers);
      state = env.Call(PmwPlayerGetState, p).s32();
      if (state == kPlayerFinished || state == kPlayerError || state == kPlayerStopped) break;
      uint32_t source = Ref<PmwPlayerHandle>(p).source;
      bool ready = !dry || env.Call(PmwRingAvailable, uint32_t(Ref<PmwPlayerHandle>(p).input_ring), 1).s32() == 0;
      if (!switched && source && ready && size_t(int32_t(Ref<PmwSourceRecord>(source).samples_produced)) >= switch_at) {
        env.Call(PmwPlayerSetSource, p, 0);
        switched = true;
      }
      if (Queued(p) >= 2 || state == kPlayerEnding) Render(mix);
    }
    Render(4096);
    EXPECT_TRUE(switched);
    env.Call(PmwPlayerDestroy, p);
    return state;
  }

  std::vector<float> Captured() {
    std::lock_guard lk(capture_mutex);
    return captured;
  }

  TempDir temp;
  rex::xapi::FileSystem fs_;
  std::vector<enc::OwnFile> made;
  uint32_t area = 0;
  static constexpr uint32_t kRoot = kScratch + 0x10000;
  static constexpr uint32_t kName = kScratch + 0x10100;
  static constexpr uint32_t kState = kScratch + 0x10200;
  static constexpr uint32_t kImage = kScratch + 0x11000;
};

// The largest difference between the captured first channel, from its first sound on, and
// `want` under the gain that fits it best; and the count of sounding frames.
struct Match {
  double error = 1e9;
  size_t sounding = 0, gaps = 0;  // silent frames inside the sound
};
Match MatchTo(const std::vector<float>& cap, const std::vector<int16_t>& want) {
  Match m;
  size_t frames = cap.size() / 2, start = 0;
  while (start < frames && cap[2 * start] == 0.0f) ++start;
  size_t last = frames;
  while (last > start && cap[2 * (last - 1)] == 0.0f) --last;
  for (size_t i = start; i < last; ++i) m.sounding += cap[2 * i] != 0.0f;
  m.gaps = last - start - m.sounding;
  if (frames - start < want.size()) return m;
  double num = 0, den = 0;
  for (size_t i = 0; i < want.size(); ++i)
    num += double(cap[2 * (start + i)]) * want[i], den += double(want[i]) * want[i];
  double gain = den > 0 ? num / den : 0;
  m.error = 0;
  for (size_t i = 0; i < want.size(); ++i) m.error = std::max(m.error, std::abs(cap[2 * (start + i)] - gain * want[i]));
  return m;
}

TEST_F(PmwLoopSwitchTest, SwitchOffAtAnyPointPlaysOnFromTheCurrentTurn) {
  // The short loop ends inside the sectors the header read fetches; the long one spans sectors.
  const std::vector<LoopFile> files = {{"a_short_loop.bin", 30000, 100, 200}, {"b_long_loop.bin", 80000, 1124, 2000}};
  SetUpFiles(files);
  area = env.heap().Alloc(360932, true, 64);
  // How far the decoder and the stream run ahead of the output: frames mixed a serve, how often
  // the stream may read, and whether the switch waits for the source to run dry. Only the short
  // loop, one sector a turn, runs dry: the source then waits at a turn's start for a read.
  struct Pace {
    uint32_t mix;
    int starve;
    bool dry;
  };
  const Pace paces[] = {{512, 0, false}, {128, 0, false}, {512, 3, false}, {128, 12, true}, {64, 24, true}};
  for (size_t k = 0; k < files.size(); ++k) {
    const LoopFile& c = files[k];
    const auto& rec = made[k].reconstruction[0];
    const size_t ls = size_t(c.start_block) * 32, le = size_t(c.end_block) * 32, loop = le - ls;
    const size_t tail = rec.size() - le;
    for (auto [mix, starve, dry] : paces) {
      if (dry && k != 0) continue;
      for (size_t at = le; at <= le + 2 * loop; at += loop / 10) {
        SCOPED_TRACE(testing::Message() << c.name << " mix " << mix << " starve " << starve << (dry ? " dry" : "")
                                        << " switched at " << at);
        ASSERT_EQ(Play(int32_t(k), at, mix, starve, dry), kPlayerFinished);
        Match turns = MatchTo(Captured(), {});
        EXPECT_EQ(turns.gaps, 0u);
        ASSERT_GE(turns.sounding, le + tail);
        ASSERT_EQ((turns.sounding - le - tail) % loop, 0u) << "whole turns of the loop";
        size_t repeats = (turns.sounding - le - tail) / loop;
        EXPECT_GE(le + repeats * loop, at) << "every turn begun before the switch plays whole";
        std::vector<int16_t> whole(rec.begin(), rec.begin() + long(le));
        for (size_t r = 0; r < repeats; ++r) whole.insert(whole.end(), rec.begin() + long(ls), rec.begin() + long(le));
        whole.insert(whole.end(), rec.begin() + long(le), rec.end());
        EXPECT_LT(MatchTo(Captured(), whole).error, 2e-3) << repeats << " repeats";
      }
    }
  }
}

}  // namespace
}  // namespace quarn::test
