// The whole middleware: sound files packed into an archive by the data tool's packer, read from
// disk through the file device, parsed and decoded by the sources, played by the players through
// the platform's audio engine, whose mixed output is captured and compared with each file's
// samples.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "rex/core/service.h"
#include "rex/xapi/file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/title/pmw/output_fixture.h"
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

// A tone that is never 0, so every frame the voice plays stands out from the silence around it.
std::vector<int16_t> Tone(int32_t frames, int channels, double freq) {
  std::vector<int16_t> s;
  for (int32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double v = 0.35 + 0.3 * std::sin(2 * M_PI * freq * (c + 1) * i / kRate);
      s.push_back(int16_t(std::lround(v * 32767)));
    }
  }
  return s;
}

std::vector<int16_t> Channel(const std::vector<int16_t>& interleaved, int channels, int c) {
  std::vector<int16_t> out;
  for (size_t i = size_t(c); i < interleaved.size(); i += size_t(channels)) out.push_back(interleaved[i]);
  return out;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The captured frames of one output channel from the first frame that is not silent on; the
// gain that maps `want` onto them; the largest difference after that gain.
struct Fit {
  size_t start = 0;
  double gain = 0, error = 1e9;
};
Fit FitTo(const std::vector<float>& captured, int channel, const std::vector<int16_t>& want) {
  Fit f;
  size_t frames = captured.size() / 2;
  while (f.start < frames && captured[2 * f.start + size_t(channel)] == 0.0f) ++f.start;
  if (frames - f.start < want.size()) return f;
  double num = 0, den = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    num += double(captured[2 * (f.start + i) + size_t(channel)]) * want[i];
    den += double(want[i]) * want[i];
  }
  f.gain = den > 0 ? num / den : 0;
  f.error = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    f.error = std::max(f.error, std::abs(captured[2 * (f.start + i) + size_t(channel)] - f.gain * want[i]));
  }
  return f;
}

class PmwPlayerE2eTest : public PmwOutputTest {
 protected:
  // The mixer is driven by hand, only while the voice has blocks queued: a mixer of its own would
  // mix in real time and, when the machine is loaded and a serving thread comes late, mix the
  // voice dry, leaving a gap in the capture.
  PmwPlayerE2eTest() : PmwOutputTest({false, false}) {}

  void SetUpLibrary(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& sounds, int32_t thread_mode) {
    fs::path dir = temp.path() / "sounds";
    fs::create_directories(dir);
    for (const auto& [name, bytes] : sounds) WriteFile(dir / name, bytes);
    std::vector<quarn::data::PackedFile> packed;
    std::string error;
    ASSERT_TRUE(quarn::data::PackArchive(dir, temp.path() / "sound.qar", temp.path() / "sound.toc", packed, error))
        << error;
    files.SetRoot("game", temp.path().string(), true);
    files.SetRoot("d", temp.path().string(), true);
    rex::SetService<rex::xapi::FileSystem>(&files);
    // The four calls in the sound manager's order.
    ASSERT_EQ(env.Call(PmwInitAudioOutput, engine, mastering).s32(), 0);
    PutText(kRoot + 8, "game:\\");
    env.Write32(kRoot, kRoot + 8);
    env.Call(PmwInitFileSystem, kRoot);
    ASSERT_EQ(env.Call(PmwInitThreads, thread_mode, 0u).u32(), 1u);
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
  ~PmwPlayerE2eTest() override {
    if (env.Read32(gPmwThreads.addr + 4)) env.Call(PmwStopThreads);
    rex::SetService<rex::xapi::FileSystem>(nullptr);
  }

  PmwVoiceObject& Voice(uint32_t player) {
    return Ref<PmwVoiceObject>(Ref<PmwVoiceSlot>(Ref<PmwPlayerHandle>(player).voice_slot).voice);
  }

  // Buffers the engine holds for the player's source voice.
  uint32_t Queued(uint32_t player) {
    uint32_t ev = Voice(player).engine_voice;
    if (!ev) return 0;
    EXPECT_EQ(Method(ev, rex::audio::voice_slot::kGetState, kState).u32(), rex::audio::kOk);
    return env.Read32(kState + 4);
  }

  // Serves (on this thread, unless the library's threads do) and mixes only while the voice has
  // a block queued behind the one playing, or has been given its end, so the capture holds no
  // gap however late the serving comes; `each` runs once per pass. Gives the player's last state.
  int32_t PlayOut(uint32_t player, bool threads, const std::function<void()>& each = {}) {
    int32_t state = 0;
    // Only against a hang: the library's threads serve on their own tick.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      if (!threads) env.Call(PmwExecuteServers);
      state = env.Call(PmwPlayerGetState, player).s32();
      if (state == kPlayerFinished || state == kPlayerError || state == kPlayerStopped) break;
      if (state == kPlayerEnding && Voice(player).end_submitted) {
        Render(512);
      } else if (Queued(player) >= 2) {
        // Blocks may be short, so two of them can hold less than a render's worth: a frame at a
        // time while a block waits behind the one playing never runs the voice dry.
        for (int f = 0; f < 512 && Queued(player) >= 2; ++f) Render(1);
      } else {
        std::this_thread::yield();
      }
      if (each) each();
    }
    Render(4096);
    return state;
  }

  std::vector<float> Captured() {
    std::lock_guard lk(capture_mutex);
    return captured;
  }

  TempDir temp;
  rex::xapi::FileSystem files;
  static constexpr uint32_t kRoot = kScratch + 0x10000;
  static constexpr uint32_t kName = kScratch + 0x10100;
  static constexpr uint32_t kState = kScratch + 0x10200;
  static constexpr uint32_t kImage = kScratch + 0x11000;
};

struct Expected {
  int channels;
  std::vector<std::vector<int16_t>> samples;  // per channel
};

// Each file plays whole through its player: the captured output holds its samples in order,
// served on this thread (mode 1) or by the library's threads (mode 2).
class PmwPlayerEachFileTest : public PmwPlayerE2eTest, public testing::WithParamInterface<int32_t> {};

TEST_P(PmwPlayerEachFileTest, EachFileReachesTheOutput) {
  bool threads = GetParam() != 1;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sounds;
  std::vector<Expected> want;
  auto pcm = Tone(9000, 2, 440);
  sounds.push_back({"a_pcm.wav", enc::EncodeChunked(pcm, 2, kRate)});
  want.push_back({2, {Channel(pcm, 2, 0), Channel(pcm, 2, 1)}});
  enc::OwnOptions o;
  o.channels = 1;
  o.rate = kRate;
  auto own = enc::EncodeOwn(Tone(7000, 1, 300), o);
  sounds.push_back({"b_own.bin", own.bytes});
  want.push_back({1, {own.reconstruction[0]}});
  if (std::system("sox --version >/dev/null 2>&1") == 0) {
    auto mono = Tone(6000, 1, 500);
    fs::path raw = temp.path() / "tone.raw", aiff = temp.path() / "tone.aiff";
    std::vector<uint8_t> bytes;
    for (int16_t v : mono) bytes.push_back(uint8_t(uint16_t(v) >> 8)), bytes.push_back(uint8_t(v));
    WriteFile(raw, bytes);
    std::string cmd = "sox -t raw -r 48000 -e signed-integer -b 16 -B -c 1 " + raw.string() + " " + aiff.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(aiff, std::ios::binary);
    sounds.push_back({"c_tone.aiff", {std::istreambuf_iterator<char>(in), {}}});
    want.push_back({1, {mono}});
  } else {
    ADD_FAILURE() << "sox is not installed (tools/deps): the AIFF file is left out";
  }
  SetUpLibrary(sounds, GetParam());

  uint32_t area = env.heap().Alloc(360932, true, 64);
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(sounds[k].first);
    uint32_t p = env.Call(PmwPlayerCreate, 2, area, 360932);
    ASSERT_NE(p, 0u);
    {
      std::lock_guard lk(capture_mutex);
      captured.clear();
    }
    env.Call(PmwPlayerStartSource, p, 0, int32_t(k));
    EXPECT_EQ(PlayOut(p, threads), kPlayerFinished);
    EXPECT_EQ(env.Call(PmwPlayerGetSampleCount, p).s32(), int32_t(want[k].samples[0].size()));
    EXPECT_EQ(env.Call(PmwPlayerGetSampleRate, p).s32(), kRate);
    EXPECT_EQ(env.Call(PmwPlayerGetChannelCount, p).s32(), want[k].channels);
    auto cap = Captured();
    for (int out = 0; out < 2; ++out) {
      // A stereo file pans its channels apart; a mono one sits in the middle.
      const auto& w = want[k].samples[want[k].channels == 2 ? size_t(out) : 0];
      Fit f = FitTo(cap, out, w);
      EXPECT_GT(f.gain, 0.2 / 32768) << "output " << out;
      EXPECT_LT(f.error, 2e-3) << "output " << out;
      size_t sounding = 0;
      for (size_t i = f.start; i < cap.size() / 2; ++i) sounding += cap[2 * i + size_t(out)] != 0.0f;
      EXPECT_EQ(sounding, w.size()) << "output " << out << ": no sample more, none less";
    }
    env.Call(PmwPlayerDestroy, p);
  }
}

INSTANTIATE_TEST_SUITE_P(ThreadModes, PmwPlayerEachFileTest, testing::Values(1, 2));

// A looping file straight from the encoder repeats its loop region, decoded the same each time,
// until the loop is switched off; then it plays on to its end. One loop ends inside the sectors
// the header read has fetched before the loop is armed; one starts at the first sample.
TEST_F(PmwPlayerE2eTest, LoopsRepeatUntilSwitchedOff) {
  struct LoopCase {
    const char* name;
    int32_t frames, start, end;
  };
  const LoopCase cases[] = {{"a_long_loop.bin", 80000, 35968, 64000},
                            {"b_short_loop.bin", 30000, 3200, 6400},
                            {"c_from_the_start.bin", 30000, 0, 9024}};
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sounds;
  std::vector<enc::OwnFile> made;
  for (const LoopCase& c : cases) {
    enc::OwnOptions o;
    o.channels = 1;
    o.rate = kRate;
    o.loop = true;
    o.loop_start = c.start;
    o.loop_end = c.end;
    made.push_back(enc::EncodeOwn(Tone(c.frames, 1, 210), o));
    ASSERT_EQ(made.back().error, "") << c.name;
    sounds.push_back({c.name, made.back().bytes});
  }
  SetUpLibrary(sounds, 1);
  uint32_t area = env.heap().Alloc(360932, true, 64);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const LoopCase& c = cases[k];
    SCOPED_TRACE(c.name);
    const auto& rec = made[k].reconstruction[0];
    const size_t ls = size_t(c.start), le = size_t(c.end), loop = le - ls;
    uint32_t p = env.Call(PmwPlayerCreate, 2, area, 360932);
    ASSERT_NE(p, 0u);
    {
      std::lock_guard lk(capture_mutex);
      captured.clear();
    }
    env.Call(PmwPlayerStartSource, p, 0, int32_t(k));
    const size_t turns = 3, switch_at = le + turns * loop;
    bool switched = false;
    int32_t end = PlayOut(p, false, [&] {
      std::lock_guard lk(capture_mutex);
      if (!switched && captured.size() / 2 >= switch_at) {
        env.Call(PmwPlayerSetSource, p, 0);
        switched = true;
      }
    });
    EXPECT_EQ(end, kPlayerFinished);
    ASSERT_TRUE(switched);
    int32_t end_byte = env.Call(PmwSourceGetLoopEndByte, uint32_t(Ref<PmwPlayerHandle>(p).source)).s32();
    if (k == 1) {
      EXPECT_LT(end_byte, 2 * 2048) << "the loop ends inside the header read";
    }
    // The lead-in and the loop region until the switch has taken effect, then the rest.
    auto cap = Captured();
    Fit lead = FitTo(cap, 0, std::vector<int16_t>(rec.begin(), rec.begin() + long(le)));
    ASSERT_LT(lead.error, 2e-3);
    size_t sounding = 0;
    for (size_t i = lead.start; i < cap.size() / 2; ++i) sounding += cap[2 * i] != 0.0f;
    const size_t tail = rec.size() - le;
    ASSERT_GE(sounding, le + turns * loop + tail);
    ASSERT_EQ((sounding - le - tail) % loop, 0u) << "whole turns of the loop";
    size_t repeats = (sounding - le - tail) / loop;
    std::vector<int16_t> whole(rec.begin(), rec.begin() + long(le));
    for (size_t r = 0; r < repeats; ++r) whole.insert(whole.end(), rec.begin() + long(ls), rec.begin() + long(le));
    whole.insert(whole.end(), rec.begin() + long(le), rec.end());
    Fit all = FitTo(cap, 0, whole);
    EXPECT_LT(all.error, 2e-3) << repeats << " repeats";
    EXPECT_NEAR(all.gain, lead.gain, 1e-9);
    env.Call(PmwPlayerDestroy, p);
  }
}

}  // namespace
}  // namespace quarn::test
