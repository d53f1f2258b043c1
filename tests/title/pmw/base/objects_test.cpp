// Ring buffer objects and the two guarded object families.
#include "tests/title/pmw/pmw_fixture.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

// Helpers for a ring with two sides: side 0 counts free space and side 1 counts data. A writer
// takes from side 0 and puts to side 1, and a reader takes from side 1 and puts to side 0.
class PmwRingTest : public PmwTest {
 protected:
  PmwRingTest() {
    CaptureLog();
    Ref<PmwCallbackSlot>(gPmwDiagCallback) = {kDiagFn, 0};
    env.Call(PmwRingPoolInit);
  }
  uint32_t NewRing(int32_t size, int32_t overhang) {
    uint32_t ring = env.Call(PmwRingTake, kBuffer, size, overhang);
    // Replaces the default routine, so errors arrive in the recorder as codes and not as
    // diagnostic texts. The argument 0xE0 is checked in ErrorCodes.
    env.Call(PmwRingSetErrorRoutine, ring, kErrorRoutineFn, 0xE0u);
    return ring;
  }
  PmwRegion Take(uint32_t ring, int32_t side, int32_t n) {
    // Regions pass through one guest record that all helpers share; the result is copied out, as
    // the next call overwrites it.
    env.Call(PmwRingTakeRegion, ring, side, n, kRegion);
    return Ref<PmwRegion>(kRegion);
  }
  void Put(uint32_t ring, int32_t side, uint32_t addr, int32_t len) {
    Ref<PmwRegion>(kRegion) = {addr, len};
    env.Call(PmwRingPutRegion, ring, side, kRegion);
  }
  void GiveBack(uint32_t ring, int32_t side, uint32_t addr, int32_t len) {
    Ref<PmwRegion>(kRegion) = {addr, len};
    env.Call(PmwRingGiveBackRegion, ring, side, kRegion);
  }
  std::vector<int32_t> ErrorCodes() {
    std::vector<int32_t> codes;
    for (auto& [arg, code] : Recorder().error_routine) {
      // Every recorded call must carry the argument that was registered with the routine.
      EXPECT_EQ(arg, 0xE0u);
      codes.push_back(code);
    }
    return codes;
  }
  PmwRingObject& R(uint32_t ring) { return Ref<PmwRingObject>(ring); }
  uint8_t* Buf() { return rex::GuestHost(base, kBuffer); }

  // The buffer lies 64 KB beyond the region record, so the small records at the start of the
  // scratch area stay clear of ring data.
  static constexpr uint32_t kBuffer = kScratch + 0x10000;
  static constexpr uint32_t kRegion = kScratch;
};

TEST_F(PmwRingTest, TakeSetsUpAResetObject) {
  // Taken directly and not through NewRing, because the default error routine is part of what is
  // checked.
  uint32_t ring = env.Call(PmwRingTake, kBuffer, 8192, 36);
  // The pool is searched from the front, so the first ring is the first record.
  ASSERT_EQ(ring, gPmwRings.addr);
  auto& r = R(ring);
  EXPECT_EQ(uint32_t(r.ops), gPmwRingOps.addr);
  EXPECT_EQ(uint32_t(r.in_use), 1u);
  EXPECT_EQ(Text(r.name), Text(pmw::TextAddr(pmw::kTxtRingName)));
  // A new ring is all free space: side 0 has the full size and side 1 nothing. The overhang is not
  // counted as capacity.
  EXPECT_EQ(int32_t(r.avail0), 8192);
  EXPECT_EQ(int32_t(r.avail1), 0);
  EXPECT_EQ(uint32_t(r.error_routine), rex::GuestAddressOf(base, PmwRingErrorReport));
  // The default routine gets the ring itself as its argument.
  EXPECT_EQ(uint32_t(r.error_arg), ring);
  EXPECT_EQ(uint32_t(env.Call(PmwRingGetBuffer, ring)), kBuffer);
  EXPECT_EQ(int32_t(env.Call(PmwRingGetSize, ring)), 8192);
  EXPECT_EQ(int32_t(env.Call(PmwRingGetOverhang, ring)), 36);
  // The operations table reaches the operations by position.
  EXPECT_EQ(rex::GuestRead32(base, gPmwRingOps.addr + 4 * kPmwOpTakeRegion),
            rex::GuestAddressOf(base, PmwRingTakeRegion));
  EXPECT_EQ(rex::GuestRead32(base, gPmwRingOps.addr + 4 * kPmwOpAvailable),
            rex::GuestAddressOf(base, PmwRingAvailable));
}

// Each case runs on a fresh ring of 8192 bytes with an overhang of 36. The overhang repeats the
// first 36 bytes behind the end, so a region that crosses the end can still be read or written in
// one piece.
TEST_F(PmwRingTest, RegionEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(uint32_t ring)> run;
  } cases[] = {
      {"take near the end is cut at size + overhang and wraps the position",
       [this](uint32_t ring) {
         // From 8180 the contiguous space ends at 8192 + 36 = 8228, so 48 of the 100 bytes are
         // given. The new position is 8180 + 48 - 8192 = 36.
         R(ring).pos0 = 8180;
         PmwRegion region = Take(ring, 0, 100);
         EXPECT_EQ(uint32_t(region.address), kBuffer + 8180);
         EXPECT_EQ(int32_t(region.length), 48);
         EXPECT_EQ(int32_t(R(ring).pos0), 36);
         EXPECT_EQ(int32_t(R(ring).avail0), 8192 - 48);
         EXPECT_EQ(int32_t(R(ring).taken0), 48);
       }},
      {"putting a region past the end copies its tail to the start",
       [this](uint32_t ring) {
         // The region holds 1 to 48. Its first 12 bytes fill the ring up to 8191 and the other 36
         // lie in the overhang, so the copy at the start of the buffer begins with 13.
         for (int i = 0; i < 48; ++i) Buf()[8180 + i] = uint8_t(i + 1);
         Put(ring, 1, kBuffer + 8180, 48);
         for (int i = 0; i < 36; ++i) ASSERT_EQ(Buf()[i], uint8_t(12 + i + 1)) << i;
         EXPECT_EQ(Buf()[36], 0);
         EXPECT_EQ(int32_t(R(ring).avail1), 48);
         EXPECT_EQ(int32_t(R(ring).put1), 48);
       }},
      {"putting a region in the head mirrors it past the end",
       [this](uint32_t ring) {
         // The region covers offsets 10 to 49, of which 10 to 35 lie in the mirrored head. These
         // 26 bytes are repeated from 8202 on, and the byte at 8228 stays untouched.
         for (int i = 0; i < 40; ++i) Buf()[10 + i] = uint8_t(0x80 + i);
         Put(ring, 1, kBuffer + 10, 40);
         for (int i = 0; i < 26; ++i) ASSERT_EQ(Buf()[8192 + 10 + i], uint8_t(0x80 + i)) << i;
         EXPECT_EQ(Buf()[8192 + 36], 0);
       }},
      {"taking 0 bytes gives an empty region at the position",
       [this](uint32_t ring) {
         R(ring).pos0 = 100;
         PmwRegion region = Take(ring, 0, 0);
         EXPECT_EQ(uint32_t(region.address), kBuffer + 100);
         EXPECT_EQ(int32_t(region.length), 0);
         EXPECT_EQ(int32_t(R(ring).pos0), 100);
         EXPECT_EQ(int32_t(R(ring).avail0), 8192);
       }},
      {"giving back the tail of the latest take rewinds to the tail",
       [this](uint32_t ring) {
         Take(ring, 0, 100);
         // The take ended at 100 and so does this region, which makes it the tail of the latest
         // take. Position and total go back to 60.
         GiveBack(ring, 0, kBuffer + 60, 40);
         EXPECT_EQ(int32_t(R(ring).pos0), 60);
         EXPECT_EQ(int32_t(R(ring).avail0), 8192 - 60);
         EXPECT_EQ(int32_t(R(ring).taken0), 60);
         EXPECT_TRUE(ErrorCodes().empty());
       }},
      {"giving back an older region reports -3 and only lowers the total",
       [this](uint32_t ring) {
         Take(ring, 0, 100);
         Take(ring, 0, 50);
         // This region ends at 100 while the position is 150. Rewinding would also release the
         // newer region, so position and free space stay, and only the total drops from 150 to 50.
         GiveBack(ring, 0, kBuffer, 100);
         EXPECT_EQ(int32_t(R(ring).pos0), 150);
         EXPECT_EQ(int32_t(R(ring).avail0), 8192 - 150);
         EXPECT_EQ(int32_t(R(ring).taken0), 50);
         EXPECT_EQ(ErrorCodes(), std::vector<int32_t>{-3});
       }},
      {"a wrong side calls the error routine",
       [this](uint32_t ring) {
         EXPECT_EQ(int32_t(env.Call(PmwRingAvailable, ring, 2)), 0);
         PmwRegion region = Take(ring, 2, 10);
         EXPECT_EQ(uint32_t(region.address), 0u);
         Put(ring, -1, kBuffer, 10);
         // The helper had stored kBuffer in the record, so the 0 shows that a put with a wrong
         // side clears the caller's region.
         EXPECT_EQ(uint32_t(Ref<PmwRegion>(kRegion).address), 0u);
         EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{-3, -3, -3}));
       }},
      {"side 0 puts add free space without copying",
       [this](uint32_t ring) {
         // The whole ring is taken first, so the 20 bytes seen afterwards come from the put alone.
         Take(ring, 0, 8192);
         Put(ring, 0, kBuffer, 20);
         EXPECT_EQ(int32_t(env.Call(PmwRingAvailable, ring, 0)), 20);
         EXPECT_EQ(int32_t(R(ring).put0), 20);
       }},
      {"empty regions are ignored",
       [this](uint32_t ring) {
         Put(ring, 1, kBuffer, 0);
         Put(ring, 1, 0, 10);
         // Side 5 is wrong as well, but the region is empty, and that is tested first, so nothing
         // is reported.
         GiveBack(ring, 5, kBuffer, 0);
         EXPECT_EQ(int32_t(R(ring).avail1), 0);
         EXPECT_TRUE(ErrorCodes().empty());
       }},
      {"can take tells whether n bytes are contiguous",
       [this](uint32_t ring) {
         R(ring).pos0 = 8180;
         // The same 8228 - 8180 = 48 contiguous bytes as in the first case. The output word
         // receives this number whether or not the request fits.
         EXPECT_EQ(uint32_t(env.Call(PmwRingCanTake, ring, 0, 48, kScratch + 8)), 1u);
         EXPECT_EQ(env.Read32(kScratch + 8), 48u);
         EXPECT_EQ(uint32_t(env.Call(PmwRingCanTake, ring, 0, 49, kScratch + 8)), 0u);
         EXPECT_EQ(env.Read32(kScratch + 8), 48u);
         // Side 1 holds no data yet, so even one byte is refused and the output word is 0.
         EXPECT_EQ(uint32_t(env.Call(PmwRingCanTake, ring, 1, 1, kScratch + 8)), 0u);
         EXPECT_EQ(env.Read32(kScratch + 8), 0u);
       }},
      {"a region outside the ring is refused, not mirrored",
       [this](uint32_t ring) {
         // One region starts 16 bytes before the buffer, and the other ends at 8240, past 8228.
         // Counting or mirroring either would copy memory that is not the ring's.
         Put(ring, 1, kBuffer - 16, 32);
         Put(ring, 1, kBuffer + 8200, 40);
         EXPECT_EQ(int32_t(R(ring).avail1), 0);
         EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{-3, -3}));
         for (int i = 0; i < 8192 + 36; ++i) ASSERT_EQ(Buf()[i], 0) << i;
       }},
      {"reset restores the invariant and keeps the buffer",
       [this](uint32_t ring) {
         // The three calls move counters on both sides away from 0, so that the reset has
         // something to undo.
         Take(ring, 0, 300);
         Put(ring, 1, kBuffer, 300);
         Take(ring, 1, 100);
         env.Call(PmwRingReset, ring);
         auto& r = R(ring);
         EXPECT_EQ(int32_t(r.avail0), 8192);
         // One sum covers the seven fields that have to be back at 0; only avail0 returns to the
         // full size.
         EXPECT_EQ(int32_t(r.avail1) + int32_t(r.pos0) + int32_t(r.pos1) + int32_t(r.taken0) + int32_t(r.put0) +
                       int32_t(r.taken1) + int32_t(r.put1),
                   0);
         EXPECT_EQ(uint32_t(r.buffer), kBuffer);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder().Clear();
    // Clears the ring, its overhang and some bytes behind it, as cases check that the bytes just
    // outside a copy are still 0.
    std::memset(Buf(), 0, 8192 + 64);
    uint32_t ring = NewRing(8192, 36);
    // A failed ASSERT inside a case returns only from its lambda, so the ring is still released
    // and the next cases run.
    c.run(ring);
    env.Call(PmwRingRelease, ring);
  }
}

TEST_F(PmwRingTest, ThePoolHolds384AndAReleasedObjectRefusesEveryOperation) {
  std::vector<uint32_t> rings;
  for (int i = 0; i < 384; ++i) {
    uint32_t ring = env.Call(PmwRingTake, kBuffer, 64, 0);
    ASSERT_NE(ring, 0u) << i;
    rings.push_back(ring);
  }
  // A full pool gives 0 and is not reported; the caller has to test the result.
  EXPECT_EQ(uint32_t(env.Call(PmwRingTake, kBuffer, 64, 0)), 0u);
  EXPECT_TRUE(Recorder().diag.empty());
  uint32_t ring = rings[17];
  env.Call(PmwRingRelease, ring);
  EXPECT_EQ(uint32_t(R(ring).in_use), 0u);

  // Each operation puts its own name in front of this condition, which is why the loop searches
  // for it and does not compare whole texts.
  std::string not_in_use = Text(pmw::TextAddr(pmw::kTxtCondNotInUse));
  std::vector<std::function<void()>> ops = {
      [&] { EXPECT_EQ(uint32_t(env.Call(PmwRingGetName, ring)), 0u); },
      [&] { EXPECT_EQ(int32_t(env.Call(PmwRingAvailable, ring, 0)), 0); },
      [&] { env.Call(PmwRingTakeRegion, ring, 0, 10, kRegion); },
      [&] { env.Call(PmwRingPutRegion, ring, 1, kRegion); },
      [&] { env.Call(PmwRingGiveBackRegion, ring, 0, kRegion); },
      [&] { EXPECT_EQ(uint32_t(env.Call(PmwRingCanTake, ring, 0, 1, kScratch + 8)), 0u); },
      [&] { EXPECT_EQ(uint32_t(env.Call(PmwRingGetBuffer, ring)), 0u); },
      [&] { env.Call(PmwRingReset, ring); },
      [&] { env.Call(PmwRingRelease, ring); },
  };
  // A marker that the refused calls must leave alone. Unlike a wrong side, an object that is not
  // in use does not get the region cleared.
  Ref<PmwRegion>(kRegion) = {0x1234, 5};
  for (size_t i = 0; i < ops.size(); ++i) {
    Recorder().Clear();
    ops[i]();
    // Exactly one report per operation, the second release included.
    ASSERT_EQ(Recorder().diag.size(), 1u) << i;
    EXPECT_NE(Recorder().diag[0].find(not_in_use), std::string::npos) << Recorder().diag[0];
  }
  EXPECT_EQ(uint32_t(Ref<PmwRegion>(kRegion).address), 0x1234u);
  // A freed record is the first one taken again.
  EXPECT_EQ(uint32_t(env.Call(PmwRingTake, kBuffer, 64, 0)), ring);
  Recorder().Clear();
  // A null object is a condition of its own, with a text different from that for an object not in
  // use.
  env.Call(PmwRingGetSize, 0u);
  ASSERT_EQ(Recorder().diag.size(), 1u);
  EXPECT_NE(Recorder().diag[0].find(Text(pmw::TextAddr(pmw::kTxtCondNull))), std::string::npos);
}

TEST_F(PmwRingTest, DefaultErrorRoutineReportsAFixedMessage) {
  uint32_t ring = env.Call(PmwRingTake, kBuffer, 64, 0);
  // NewRing is not used, so the wrong side reaches the default routine, which writes its message
  // to the diagnostic callback.
  env.Call(PmwRingAvailable, ring, 3);
  EXPECT_EQ(Recorder().diag, std::vector<std::string>{Text(pmw::TextAddr(pmw::kTxtRingRegionError))});
}

TEST_F(PmwRingTest, ASizeZeroRingReportsTakesAndGiveBacks) {
  // The recorder's error routine is installed, but a size of 0 is told through the diagnostic
  // callback, once for the take and once for the give back.
  uint32_t ring = NewRing(0, 0);
  Take(ring, 0, 10);
  GiveBack(ring, 0, kBuffer, 10);
  ASSERT_EQ(Recorder().diag.size(), 2u);
  EXPECT_NE(Recorder().diag[1].find(Text(pmw::TextAddr(pmw::kTxtCondSizeZero))), std::string::npos);
}

TEST_F(PmwRingTest, SecondPoolInitDoesNotClearTakenObjects) {
  uint32_t ring = env.Call(PmwRingTake, kBuffer, 64, 0);
  // The second init only raises the count of the family lock. Clearing the pool here would free
  // rings that others still use.
  env.Call(PmwRingPoolInit);
  EXPECT_EQ(uint32_t(R(ring).in_use), 1u);
  EXPECT_EQ(int32_t(Ref<PmwFamilyLockGlobal>(gPmwFamilyLock).init_count), 2);
}

// Guarded families: objects are set up by hand, as nothing in the library takes them.
class PmwFamilyTest : public PmwRingTest {
 protected:
  // The ring fixture's constructor has already run, so the log, the diagnostic callback and the
  // ring pool are in place.
  PmwFamilyTest() {
    env.Call(PmwLinearPoolInit);
    env.Call(PmwQueuePoolInit);
  }
  uint32_t NewLinear(int32_t size) {
    uint32_t obj = gPmwLinearObjects.addr;
    auto& l = Ref<PmwLinearObject>(obj);
    l.ops = gPmwLinearOps.addr;
    l.in_use = 1;
    l.buffer = kBuffer;
    l.size = size;
    l.error_routine = kErrorRoutineFn;
    l.error_arg = 0xE0;
    // Reset comes last because it derives the counts from the size: afterwards all bytes are free
    // and none are used.
    env.Call(PmwLinearReset, obj);
    return obj;
  }
  uint32_t NewQueue(bool merge) {
    uint32_t obj = gPmwQueueObjects.addr;
    auto& q = Ref<PmwQueueObject>(obj);
    q.ops = gPmwQueueOps.addr;
    q.in_use = 1;
    q.merge = merge ? 1 : 0;
    q.nodes = kNodes;
    q.node_count = 4;
    q.error_routine = kErrorRoutineFn;
    q.error_arg = 0xE0;
    // Reset needs the node array and its count, from which it builds the free list, so these are
    // filled in first.
    env.Call(PmwQueueReset, obj);
    return obj;
  }
  PmwRegion LinearTake(uint32_t obj, int32_t side, int32_t n) {
    env.Call(PmwLinearTakeRegion, obj, side, n, kRegion);
    return Ref<PmwRegion>(kRegion);
  }
  void LinearGiveBack(uint32_t obj, int32_t side, uint32_t addr, int32_t len) {
    Ref<PmwRegion>(kRegion) = {addr, len};
    env.Call(PmwLinearGiveBackRegion, obj, side, kRegion);
  }
  PmwRegion QueueTake(uint32_t obj, int32_t k, int32_t n) {
    env.Call(PmwQueueTakeRegion, obj, k, n, kRegion);
    return Ref<PmwRegion>(kRegion);
  }
  // Put and give back take the same arguments, so one helper serves both: a put appends to the
  // list and a give back goes to its front.
  void QueueOp(PPCFunc* op, uint32_t obj, int32_t k, uint32_t addr, int32_t len) {
    Ref<PmwRegion>(kRegion) = {addr, len};
    env.Call(op, obj, k, kRegion);
  }
  // The regions of list k, in order.
  std::vector<std::pair<uint32_t, int32_t>> List(uint32_t obj, int k) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    // Only four nodes exist, so stopping at eight entries ends the walk should the links ever form
    // a loop.
    for (uint32_t n = Ref<PmwQueueObject>(obj).lists[k]; n && out.size() < 8; n = Ref<PmwQueueNode>(n).next)
      out.emplace_back(uint32_t(Ref<PmwQueueNode>(n).address), int32_t(Ref<PmwQueueNode>(n).length));
    return out;
  }
  static constexpr uint32_t kNodes = kScratch + 0x100;
  static constexpr uint32_t A = kBuffer;
};

TEST_F(PmwFamilyTest, LinearObjectHandsOutFrontToBack) {
  // Of 100 bytes the first take gets 60, the second the remaining 40, and the third an empty
  // region.
  uint32_t obj = NewLinear(100);
  PmwRegion first = LinearTake(obj, 1, 60);
  PmwRegion second = LinearTake(obj, 1, 60);
  EXPECT_EQ(uint32_t(first.address), A);
  EXPECT_EQ(int32_t(first.length), 60);
  EXPECT_EQ(uint32_t(second.address), A + 60);
  EXPECT_EQ(int32_t(second.length), 40);
  EXPECT_EQ(int32_t(LinearTake(obj, 1, 60).length), 0);
  EXPECT_EQ(int32_t(env.Call(PmwLinearAvailable, obj, 1)), 0);

  // The region starts at 60 and ends at the used count of 100, so it is the latest one and the
  // object simply steps back to 60.
  LinearGiveBack(obj, 1, A + 60, 40);
  auto& l = Ref<PmwLinearObject>(obj);
  EXPECT_EQ(int32_t(l.used), 60);
  EXPECT_EQ(int32_t(l.free), 40);
  EXPECT_TRUE(ErrorCodes().empty());
  // Not the latest region: the counts move all the same and the error routine hears of it.
  LinearGiveBack(obj, 1, A, 40);
  EXPECT_EQ(int32_t(l.used), 20);
  EXPECT_EQ(int32_t(l.free), 80);
  EXPECT_EQ(ErrorCodes(), std::vector<int32_t>{-3});

  EXPECT_EQ(uint32_t(env.Call(PmwLinearCanTake, obj, 1, 80, kScratch + 8)), 1u);
  EXPECT_EQ(uint32_t(env.Call(PmwLinearCanTake, obj, 1, 81, kScratch + 8)), 0u);
  // The output word holds the free count, also after the refusal of 81 bytes.
  EXPECT_EQ(env.Read32(kScratch + 8), 80u);
  EXPECT_EQ(int32_t(LinearTake(obj, 0, 10).length), 0);
  LinearGiveBack(obj, 0, A, 10);
  LinearTake(obj, 2, 10);
  // The list still contains the -3 from the give back above, so the last three calls add two more.
  EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{-3, -3, -3}));
}

TEST_F(PmwFamilyTest, QueueInMergeModeSplitsAndJoins) {
  uint32_t obj = NewQueue(true);
  QueueOp(PmwQueuePutRegion, obj, 0, A, 100);
  // The second region begins where the first one ends, so in merge mode both become one node of
  // 150 bytes.
  QueueOp(PmwQueuePutRegion, obj, 0, A + 100, 50);
  EXPECT_EQ(List(obj, 0), (std::vector<std::pair<uint32_t, int32_t>>{{A, 150}}));
  // The take cuts 30 bytes from the front of the node and leaves the rest, starting at A + 30, in
  // the list.
  PmwRegion r = QueueTake(obj, 0, 30);
  EXPECT_EQ(uint32_t(r.address), A);
  EXPECT_EQ(int32_t(r.length), 30);
  EXPECT_EQ(List(obj, 0), (std::vector<std::pair<uint32_t, int32_t>>{{A + 30, 120}}));
  // The returned piece ends exactly where the list's first region starts, so it is joined again
  // and no extra node is used.
  QueueOp(PmwQueueGiveBackRegion, obj, 0, A, 30);
  EXPECT_EQ(List(obj, 0), (std::vector<std::pair<uint32_t, int32_t>>{{A, 150}}));
  EXPECT_EQ(int32_t(env.Call(PmwQueueAvailable, obj, 0)), 150);
  EXPECT_EQ(uint32_t(env.Call(PmwQueueCanTake, obj, 0, 150, kScratch + 8)), 1u);
  EXPECT_EQ(uint32_t(env.Call(PmwQueueCanTake, obj, 0, 151, kScratch + 8)), 0u);
  // Taking the whole region returns its node to the free list.
  r = QueueTake(obj, 0, 500);
  EXPECT_EQ(int32_t(r.length), 150);
  EXPECT_TRUE(List(obj, 0).empty());
  EXPECT_TRUE(ErrorCodes().empty());
}

TEST_F(PmwFamilyTest, QueueWithoutMergeKeepsRegionsWhole) {
  uint32_t obj = NewQueue(false);
  QueueOp(PmwQueuePutRegion, obj, 1, A, 100);
  // The first region has 100 bytes and may not be split, so a request for 30 gets nothing and the
  // region stays listed.
  PmwRegion r = QueueTake(obj, 1, 30);
  EXPECT_EQ(uint32_t(r.address), 0u);
  EXPECT_EQ(int32_t(r.length), 0);
  // The regions touch, but without merging each keeps its own node.
  QueueOp(PmwQueuePutRegion, obj, 1, A + 100, 50);
  EXPECT_EQ(List(obj, 1), (std::vector<std::pair<uint32_t, int32_t>>{{A, 100}, {A + 100, 50}}));
  // Without merging a smaller request does not count as possible either: 99 is refused and the
  // exact 100 accepted.
  EXPECT_EQ(uint32_t(env.Call(PmwQueueCanTake, obj, 1, 99, kScratch + 8)), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwQueueCanTake, obj, 1, 100, kScratch + 8)), 1u);
  // A give back goes to the front whatever its address is. It takes the third of the four nodes.
  QueueOp(PmwQueueGiveBackRegion, obj, 1, A + 500, 10);
  EXPECT_EQ(List(obj, 1).front(), (std::pair<uint32_t, int32_t>{A + 500, 10}));
  // Four nodes: the fourth region takes the last, a fifth is dropped silently.
  QueueOp(PmwQueuePutRegion, obj, 2, A + 900, 10);
  QueueOp(PmwQueuePutRegion, obj, 2, A + 950, 10);
  EXPECT_EQ(List(obj, 2).size(), 1u);
  EXPECT_EQ(int32_t(env.Call(PmwQueueAvailable, obj, 4)), 0);
  QueueTake(obj, -1, 1);
  // Only the two wrong list numbers, 4 and -1, are reported; the dropped fifth region leaves no
  // code.
  EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{-3, -3}));
}

TEST_F(PmwFamilyTest, FamiliesShareTheNullAndNotInUseReports) {
  // The second record of each pool has not been set up by a helper, so it is not in use.
  uint32_t linear = gPmwLinearObjects.addr + sizeof(PmwLinearObject);
  uint32_t queue = gPmwQueueObjects.addr + sizeof(PmwQueueObject);
  env.Call(PmwLinearAvailable, linear, 1);
  env.Call(PmwQueueAvailable, queue, 0);
  env.Call(PmwQueueGetName, 0u);
  auto& diag = Recorder().diag;
  ASSERT_EQ(diag.size(), 3u);
  // A report is the operation's text directly followed by the condition's, so both families share
  // the condition texts and differ in the first half.
  EXPECT_EQ(diag[0], Text(pmw::TextAddr(pmw::kTxtOpLinearAvailable)) + Text(pmw::TextAddr(pmw::kTxtCondNotInUse)));
  EXPECT_EQ(diag[1], Text(pmw::TextAddr(pmw::kTxtOpQueueAvailable)) + Text(pmw::TextAddr(pmw::kTxtCondNotInUse)));
  EXPECT_EQ(diag[2], Text(pmw::TextAddr(pmw::kTxtOpQueueGetName)) + Text(pmw::TextAddr(pmw::kTxtCondNull)));
}

}  // namespace
}  // namespace quarn::test
