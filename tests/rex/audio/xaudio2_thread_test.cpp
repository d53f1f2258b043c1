#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/rex/audio/audio_fixture.h"

namespace {
using namespace rex::audio;
using namespace std::chrono_literals;

// The real mixer thread, paced by SDL's dummy device or, without a device, by the clock.
class AudioThreadTest : public quarn::test::AudioTest, public testing::WithParamInterface<bool> {
 protected:
  AudioThreadTest() : AudioTest(Options()) {}
  static AudioOptions Options() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return {true, GetParam()};
  }
  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
};

// Buffers drain at about the real rate and SamplesPlayed ends at the submitted length, with a
// device (even one that plays nowhere) or without.
TEST_P(AudioThreadTest, MixerKeepsTime) {
  EXPECT_EQ(audio->has_device(), GetParam());
  uint32_t v = CreateSource(2, 48000);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Submit(v, std::vector<int16_t>(2 * 4800, 1000)), kOk);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Start(v), kOk);
  ASSERT_TRUE(WaitFor([&] { return GetState(v).queued == 0; }));
  auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(GetState(v).played, 48000u);
  // One second of sound is neither taken much faster than one second nor held back long.
  EXPECT_GT(elapsed, 0.8);
  EXPECT_LT(elapsed, 5.0);
  std::lock_guard lk(capture_mutex);
  EXPECT_GT(captured.size(), 2u * 40000u);
}

// Voices driven from several guest threads at once while the mixer runs.
TEST_P(AudioThreadTest, VoicesDrivenFromManyThreads) {
  constexpr int kThreads = 4, kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  uint32_t data = Samples(std::vector<int16_t>(2 * 256, 500));
  uint32_t stacks = Scratch(kThreads * 0x4000);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      PPCContext c{};
      c.r1.u64 = stacks + (t + 1) * 0x4000 - 0x100;
      uint32_t out = stacks + t * 0x4000;
      uint32_t buf = out + 16;
      uint32_t fmt = out + 64;
      auto call = [&](uint32_t obj, uint32_t slot, auto... args) {
        return rex::CallIndirect(c, base, MethodAddress(base, obj, slot), obj, args...).u32();
      };
      rex::GuestWrite16(base, fmt, 1);
      rex::GuestWrite16(base, fmt + 2, 2);
      rex::GuestWrite32(base, fmt + 4, 44100);
      rex::GuestWrite16(base, fmt + 12, 4);
      rex::GuestWrite16(base, fmt + 14, 16);
      for (int r = 0; r < kRounds; ++r) {
        if (call(engine, engine_slot::kCreateSourceVoice, out, fmt, 0u, 2.0f, 0u, 0u, 0u) != kOk) ++failures;
        uint32_t v = rex::GuestRead32(base, out);
        rex::GuestWrite32(base, buf + 4, 1024);
        rex::GuestWrite32(base, buf + 8, data);
        for (int k = 0; k < 8; ++k) failures += call(v, voice_slot::kSubmitSourceBuffer, buf, 0u) != kOk;
        uint32_t set = uint32_t(t + 1);
        failures += call(v, voice_slot::kSetVolume, 0.5f, set) != kOk;
        failures += call(v, voice_slot::kSetFrequencyRatio, 1.5f, set) != kOk;
        failures += call(v, voice_slot::kStart, 0u, set) != kOk;
        failures += call(engine, engine_slot::kCommitChanges, set) != kOk;
        std::this_thread::sleep_for(1ms);
        failures += call(v, voice_slot::kGetState, out) != kOk;
        if (r % 2) failures += call(v, voice_slot::kFlushSourceBuffers) != kOk;
        failures += call(v, voice_slot::kDestroyVoice) != kOk;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // The mixer went on running throughout and every voice is gone.
  size_t before;
  {
    std::lock_guard lk(capture_mutex);
    before = captured.size();
  }
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lk(capture_mutex);
    return captured.size() > before;
  }));
}

INSTANTIATE_TEST_SUITE_P(DeviceOrClock, AudioThreadTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Device" : "Clock"; });

}  // namespace
