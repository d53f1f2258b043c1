// Source streams: the record and its request queue, the service that plays the requests one
// after another through a player stream, the pool and the error report.
#include "tests/title/pmw/stream_fixture.h"
#include "title/pmw/play/sources.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

class PmwSourceStreamsTest : public PmwStreamTest {
 protected:
  PmwSourceStreamsTest() {
    env.Call(PmwSourceStreamPoolInit);
    errors_fn = Closure(20, [this](PPCContext&, uint8_t* b, uint32_t user) {
      EXPECT_EQ(user, 0x77u);
      errors.push_back(reinterpret_cast<const char*>(rex::GuestHost(b, gPmwSourceStreamErrorText.addr)));
      return 0u;
    });
    env.Call(PmwSourceStreamSetErrorRoutine, errors_fn, 0x77u);
    ring = env.Call(PmwRingTake, kBuffer, kRingBytes, 0);
  }
  PmwSourceStream& R(uint32_t rec) { return Ref<PmwSourceStream>(rec); }
  int32_t Queue(uint32_t rec, const std::string& name, uint32_t length = 1) {
    return env.Call(PmwSourceStreamQueue, rec, GuestText(name), 0u, 0u, length).s32();
  }
  // A record whose queue has run empty, so that queueing activates it, over a player stream.
  uint32_t Active() {
    uint32_t rec = env.Call(PmwSourceStreamCreate, ring);
    stream = env.Call(PmwStreamNew, ring, 0);
    env.Call(PmwSourceStreamSetStream, rec, stream);
    R(rec).state = kSourceStreamEmpty;
    return rec;
  }
  // One pass of the player server's source-stream work and of the stream server, then the
  // ring is emptied as a source would.
  void Pass() {
    env.Call(PmwSourceGuardCall);
    Server();
    for (;;) {
      env.Call(PmwRingTakeRegion, ring, 1, kRingBytes, kRegion);
      if (Ref<PmwRegion>(kRegion).length <= 0) break;
      env.Call(PmwRingPutRegion, ring, 0, kRegion);
    }
  }

  static constexpr int32_t kRingBytes = 8192;
  static constexpr uint32_t kRegion = kBufferEnd - 16;
  uint32_t ring = 0, stream = 0, errors_fn = 0;
  std::vector<std::string> errors;
};

TEST_F(PmwSourceStreamsTest, CreateAndPool) {
  uint32_t rec = env.Call(PmwSourceStreamCreate, ring);
  ASSERT_EQ(rec, gPmwSourceStreams.addr);
  EXPECT_EQ(R(rec).capacity, kRingBytes);
  EXPECT_EQ(R(rec).high_water, 6553);
  EXPECT_EQ(R(rec).state, kSourceStreamIdle);
  EXPECT_EQ(env.Call(PmwSourceStreamCreate, 0u).u32(), 0u);
  ASSERT_EQ(errors.size(), 1u);
  for (uint32_t i = 1; i < kSourceStreamCount; ++i) EXPECT_NE(env.Call(PmwSourceStreamCreate, ring).u32(), 0u);
  EXPECT_EQ(env.Call(PmwSourceStreamCreate, ring).u32(), 0u) << "a 65th record";
  EXPECT_EQ(errors.size(), 2u);

  // A second pool initialisation leaves the records and the error routine alone.
  env.Call(PmwSourceStreamPoolInit);
  EXPECT_EQ(R(rec).in_use, 1);
  EXPECT_EQ(rex::GuestRead32(base, gPmwSourceStreamErrorRoutine), errors_fn);
  env.Call(PmwSourceStreamRelease, rec);
  env.Call(PmwSourceStreamRelease, 0u);
  EXPECT_EQ(R(rec).in_use, 0);
  EXPECT_EQ(env.Call(PmwSourceStreamCreate, ring).u32(), rec);

  EXPECT_EQ(env.Call(PmwSourceStreamGetState, 0u).s32(), -1);
  EXPECT_EQ(errors.size(), 3u);
  env.Call(PmwSourceStreamSetErrorRoutine, 0u, 0x99u);
  EXPECT_EQ(rex::GuestRead32(base, gPmwSourceStreamErrorRoutine.addr + 4), 0u) << "no routine, no user word";
  EXPECT_EQ(env.Call(PmwSourceStreamGetState, 0u).s32(), -1);
  EXPECT_EQ(errors.size(), 3u) << "formatted, reported to no one";
  EXPECT_NE(rex::GuestHost(base, gPmwSourceStreamErrorText.addr)[0], 0);
}

TEST_F(PmwSourceStreamsTest, TheQueue) {
  uint32_t rec = env.Call(PmwSourceStreamCreate, ring);
  EXPECT_EQ(Queue(rec, "abc"), 1);
  EXPECT_EQ(R(rec).state, kSourceStreamIdle) << "queueing leaves an idle record idle";
  EXPECT_EQ(uint32_t(R(rec).queue[0].name_sum), 294u);
  EXPECT_EQ(Queue(rec, ""), 2);
  EXPECT_EQ(uint32_t(R(rec).queue[1].name_sum), 0u);
  for (int i = 3; i <= 16; ++i) EXPECT_EQ(Queue(rec, "x"), i);
  EXPECT_EQ(Queue(rec, "x"), -1) << "a 17th request";
  EXPECT_TRUE(errors.empty()) << "a full queue is not reported";
  EXPECT_EQ(R(rec).count, 16);
  EXPECT_EQ(R(rec).tail, 0);

  // A stop of an idle record keeps its queue; of an active one empties it.
  env.Call(PmwSourceStreamStop, rec);
  EXPECT_EQ(R(rec).count, 16);
  R(rec).state = kSourceStreamQueued;
  env.Call(PmwSourceStreamStop, rec);
  EXPECT_EQ(R(rec).state, kSourceStreamIdle);
  EXPECT_EQ(R(rec).count, 0);
  EXPECT_EQ(R(rec).head, 0);

  // Ids follow the entry before the tail and wrap to 0.
  R(rec).queue[15].id = 0x7FFFFFFF;
  R(rec).state = kSourceStreamEmpty;
  EXPECT_EQ(Queue(rec, "y"), 0);
  EXPECT_EQ(R(rec).state, kSourceStreamQueued);
  EXPECT_EQ(Queue(rec, "y"), 1);

  EXPECT_EQ(env.Call(PmwSourceStreamQueue, rec, 0u, 0u, 0u, 0u).s32(), -1);
  EXPECT_EQ(env.Call(PmwSourceStreamQueue, 0u, GuestText("z"), 0u, 0u, 0u).s32(), -1);
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(PmwSourceStreamsTest, RequestsPlayOneAfterAnother) {
  AddFile("one", 2 * 2048, 3);
  AddFile("two", 3 * 2048, 4);
  int empties = 0;
  auto& hook = Ref<PmwEmptyHookSlot>(gPmwSourceStreamEmptyHook);
  hook.function = Closure(21, [&](PPCContext& ctx, uint8_t*, uint32_t first) {
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(uint32_t(ctx.r4.u32), 6u);
    ++empties;
    return 0u;
  });
  hook.first = 5;
  hook.second = 6;
  uint32_t rec = Active();
  ASSERT_EQ(Queue(rec, "one", 2), 1);
  ASSERT_EQ(Queue(rec, "two", 3), 2);

  Pass();
  EXPECT_EQ(int32_t(R(rec).queue[0].state), kRequestReading);
  EXPECT_EQ(R(rec).reading, 1);
  EXPECT_EQ(S(stream).fill_threshold, 6553) << "the high-water mark";
  EXPECT_EQ(S(stream).max_transfer, kRingBytes);
  for (int i = 0; i < 40 && R(rec).state == kSourceStreamQueued; ++i) Pass();
  std::vector<std::string> opened;
  for (const auto& h : dev.handles) opened.push_back(h.name);
  EXPECT_EQ(opened, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(R(rec).state, kSourceStreamEmpty);
  EXPECT_EQ(R(rec).count, 0);
  EXPECT_EQ(R(rec).head, 2);
  EXPECT_EQ(int32_t(R(rec).queue[1].progress), 3);
  EXPECT_EQ(empties, 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(PmwSourceStreamsTest, RepeatQueuesTheFinishedRequestAgain) {
  AddFile("loop", 2048);
  uint32_t rec = Active();
  R(rec).repeat = 1;
  ASSERT_EQ(Queue(rec, "loop"), 1);
  int32_t last_id = 1;
  for (int i = 0; i < 30 && last_id < 3; ++i) {
    Pass();
    last_id = R(rec).queue[uint32_t(int32_t(R(rec).head))].id;
  }
  EXPECT_EQ(last_id, 3) << "played three times";
  EXPECT_EQ(R(rec).count, 1);
  EXPECT_EQ(R(rec).state, kSourceStreamQueued);
  // Held, the record is left alone.
  R(rec).hold = 1;
  auto before = R(rec).queue[uint32_t(int32_t(R(rec).head))];
  for (int i = 0; i < 5; ++i) Pass();
  EXPECT_EQ(R(rec).queue[uint32_t(int32_t(R(rec).head))].id, before.id);
  EXPECT_EQ(R(rec).queue[uint32_t(int32_t(R(rec).head))].state, before.state);
}

TEST_F(PmwSourceStreamsTest, FailuresOfARequest) {
  // A name changed after queueing is reported on every step and never opened.
  uint32_t rec = Active();
  ASSERT_EQ(Queue(rec, "abc"), 1);
  rex::GuestHost(base, R(rec).queue[0].name)[0] = 'x';
  Pass();
  Pass();
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("xbc"), std::string::npos);
  EXPECT_EQ(int32_t(R(rec).queue[0].state), kRequestNew);
  EXPECT_TRUE(dev.handles.empty());

  // A file the device does not have fails the stream and so the record.
  uint32_t missing = Active();
  ASSERT_EQ(Queue(missing, "nowhere"), 1);
  for (int i = 0; i < 5; ++i) Pass();
  EXPECT_EQ(env.Call(PmwSourceStreamGetState, missing).s32(), kSourceStreamFailed);
  env.Call(PmwSourceStreamStop, missing);
  EXPECT_EQ(R(missing).state, kSourceStreamIdle);
  EXPECT_EQ(R(missing).count, 0);

  // Without a stream nothing is started.
  uint32_t bare = env.Call(PmwSourceStreamCreate, ring);
  R(bare).state = kSourceStreamEmpty;
  ASSERT_EQ(Queue(bare, "abc"), 1);
  size_t reported = errors.size();
  Pass();
  EXPECT_EQ(errors.size(), reported + 2) << "the changed name above and the missing stream";
  EXPECT_EQ(int32_t(R(bare).queue[0].state), kRequestNew);
}

}  // namespace
}  // namespace quarn::test
