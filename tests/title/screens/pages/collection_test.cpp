// The collection: gathering the owned bytes, the completeness test, the views and cursor of the
// open routine, the input step and the snapshot stash, on the image's tables.
#include <cstring>

#include "tests/support/log_capture.h"
#include "tests/title/screens/pages/pages_fixture.h"

namespace quarn::test {
namespace {

// The image's main grid: row r holds id 2600 + r in column 0 and, for rows up to 184, id
// 2833 + r in column 4 + r mod 10; item n refers to id 2700 + 4 (n - 20).
class CollectionTest : public PagesTest {
 protected:
  // The modes differ in view and in how the cursor is placed. Modes 0 and 2 show the current
  // game's view, modes 1 and 3 the persistent one. Mode 0 seeks the id in variable 1902, modes 2
  // and 3 the entry of the item in variable 1743, and mode 1 goes to the origin.
  void Open(int32_t mode) { env.Call(ScreenCollectionOpen, uint32_t(mode)); }
  struct Cursor {
    uint32_t top, line, column;
    bool operator==(const Cursor&) const = default;
  };
  // The table row under the cursor is top + line, so a test compares all three words: {94, 6, 0}
  // and {95, 5, 0} point at the same cell but scroll differently.
  Cursor At() { return {Word(gCollectionTop), Word(gCollectionRow), Word(gCollectionColumn)}; }
  void Place(Cursor c) {
    SetWord(gCollectionTop, c.top);
    SetWord(gCollectionRow, c.line);
    SetWord(gCollectionColumn, c.column);
  }
};

// The literal ids and indices below depend on these cells. Row 123 holds 2833 + 123 = 2956 in
// column 4 + 123 mod 10 = 7. If the image's tables change, this test fails first and explains the
// others.
TEST_F(CollectionTest, TablesHoldWhatTheTestsRelyOn) {
  EXPECT_EQ(Cell(3, 0), 2603);
  EXPECT_EQ(Cell(123, 7), 2956);
  EXPECT_EQ(ItemId(20), 2700);
  EXPECT_EQ(Word(gThumbStartIndex), 0xFFFFu);
}

// An entry's byte index is its id minus 2600, and item n's flag is 2510 + n. The item's flag alone
// gives 2, the entry's own flag gives 3, and clearing both lowers nothing because the bytes
// outlive the current game's flags.
TEST_F(CollectionTest, GatherOnlyRaisesOwnedBytes) {
  SetFlag(2530);  // item 20, entry 2700
  env.Call(ScreenCollectionGather);
  EXPECT_EQ(Owned(100), 2);
  SetFlag(2700);
  env.Call(ScreenCollectionGather);
  EXPECT_EQ(Owned(100), 3);
  SetFlag(2530, false);
  SetFlag(2700, false);
  env.Call(ScreenCollectionGather);
  EXPECT_EQ(Owned(100), 3);
}

// Special item n has flag 2510 + n and byte 500 + n, so item 3 raises 503 and leaves its neighbour
// 502 at zero.
TEST_F(CollectionTest, GatherCopiesAndSpecials) {
  SetFlag(2960);  // index 360
  SetFlag(2968);  // 368
  SetFlag(2513);  // special item 3
  SetFlag(832);
  env.Call(ScreenCollectionGather);
  EXPECT_EQ(Owned(360), 3);
  EXPECT_EQ(Owned(491), 3);
  EXPECT_EQ(Owned(492), 3);
  EXPECT_EQ(Owned(490), 3);
  EXPECT_EQ(Owned(493), 0);
  EXPECT_EQ(Owned(494), 3);
  EXPECT_EQ(Owned(503), 3);
  EXPECT_EQ(Owned(502), 0);
}

// Value 2 is enough for every required entry. The loop leaves the index of the last entry it met
// in last, so that zeroing this one byte shows that a single gap makes the collection incomplete.
TEST_F(CollectionTest, CompleteCountsColumnsFourToThirteenAndAcceptsKnown) {
  EXPECT_EQ(env.Call(ScreenCollectionComplete).u32(), 0u);
  uint32_t last = 0;
  for (uint32_t r = 0; r < 233; ++r) {
    for (uint32_t c = 4; c < 14; ++c) {
      if (uint32_t id = Cell(r, c)) SetOwned(last = id - 2600, 2);
    }
  }
  EXPECT_EQ(Owned(0), 0);  // column 0 stays absent
  EXPECT_EQ(env.Call(ScreenCollectionComplete).u32(), 1u);
  SetOwned(last, 0);
  EXPECT_EQ(env.Call(ScreenCollectionComplete).u32(), 0u);
}

// Each entry separates the two views in its own way: 360 and 510 lie outside the current game's
// view, while 10 lies inside it but loses its flag after the gather.
TEST_F(CollectionTest, ViewsAndLayoutWords) {
  SetFlag(2960);  // past the current game's view
  SetFlag(2610);
  SetFlag(825);
  env.Call(ScreenCollectionGather);
  // The owned byte keeps its 3 while the flag is gone, so mode 0 must show 0 and mode 1 must show
  // 3.
  SetFlag(2610, false);

  Open(0);
  EXPECT_EQ(View(360), 0);
  EXPECT_EQ(View(10), 0);
  EXPECT_EQ(View(510), 0);
  EXPECT_EQ(Word(gCollectionKind), 0u);
  EXPECT_EQ(Word(gCollectionColumns), 12u);
  EXPECT_EQ(Word(gCollectionRowCount), 233u);

  Place({5, 5, 5});
  Open(1);
  EXPECT_EQ(View(360), 3);
  EXPECT_EQ(View(10), 3);
  EXPECT_EQ(View(510), 3);
  EXPECT_EQ(View(511), 3);
  EXPECT_EQ(Word(gCollectionKind), 1u);
  EXPECT_EQ(Word(gCollectionColumns), 14u);
  EXPECT_EQ(At(), (Cursor{0, 0, 0}));

  // With variable 2303 at 1, opening switches to the alternative table of 42 rows and 10 columns,
  // which is kind 2.
  SetVar(2303, 1);
  Open(3);
  EXPECT_EQ(Word(gCollectionKind), 2u);
  EXPECT_EQ(Word(gCollectionColumns), 10u);
  EXPECT_EQ(Word(gCollectionRowCount), 42u);
}

TEST_F(CollectionTest, CursorPlacement) {
  struct Case {
    const char* name;
    int32_t mode;
    uint32_t var1902, var1743;
    Cursor want;
  };
  const Case cases[] = {
      {"row 3", 0, 2603 - 2594, 0, {0, 3, 0}},
      {"row 100", 0, 2700 - 2594, 0, {94, 6, 0}},
      {"row 230", 0, 2830 - 2594, 0, {222, 8, 0}},
      {"column 4 of row 100", 0, 2933 - 2594, 0, {94, 6, 4}},
      {"entry 362 is id 2956", 0, 362, 0, {117, 6, 7}},
      {"entry 363 is id 2957", 0, 363, 0, {118, 6, 8}},
      {"item 20 in the current view", 2, 0, 20, {94, 6, 0}},
      {"item 20 in the persistent view", 3, 0, 20, {94, 6, 0}},
      {"no item keeps the cursor", 2, 0, 0, {7, 2, 3}},
      {"an id in no cell keeps the cursor", 0, 5000, 0, {7, 2, 3}},
      {"an item without an entry keeps the cursor", 3, 0, 200, {7, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a place that no target maps to makes a kept cursor distinguishable from a
    // reset one.
    Place({7, 2, 3});
    SetVar(1902, c.var1902);
    SetVar(1743, c.var1743);
    Open(c.mode);
    EXPECT_EQ(At(), c.want);
  }
}

// A target in no cell leaves the cursor where it was and says so, once however often it is opened.
TEST_F(CollectionTest, ACursorTargetInNoCellIsLoggedOnce) {
  Place({7, 2, 3});
  SetVar(1902, 6000 - 2594);
  LogCapture log("screens");
  for (int i = 0; i < 3; ++i) Open(0);
  EXPECT_EQ(At(), (Cursor{7, 2, 3}));
  EXPECT_EQ(log.Lines(), 1u);
  EXPECT_TRUE(log.Contains("cursor target id 6000 is in no cell"));
}

TEST_F(CollectionTest, PlacementStaysInsideTheAlternativeTable) {
  SetVar(2303, 1);
  SetVar(1902, 2830 - 2594);  // main row 230
  Open(0);
  EXPECT_EQ(At(), (Cursor{31, 8, 0}));
  SetVar(1902, 2600 + 232 - 2594);
  Open(0);
  EXPECT_LE(At().top + At().line, 41u);
}

TEST_F(CollectionTest, InputMovesTheCursor) {
  struct Case {
    const char* name;
    Cursor from;
    uint32_t steady, accel;
    Cursor want;
  };
  const Case cases[] = {
      {"up on line 1 scrolls", {5, 1, 0}, 0, kUp, {4, 1, 0}},
      {"up on line 1 at the top", {0, 1, 0}, 0, kUp, {0, 0, 0}},
      {"up on line 4", {5, 4, 0}, 0, kUp, {5, 3, 0}},
      {"down on line 9 scrolls", {100, 9, 0}, 0, kDown, {101, 9, 0}},
      {"down on line 9 at top 221", {221, 9, 0}, 0, kDown, {221, 10, 0}},
      {"left wraps", {0, 0, 0}, kLeft, 0, {0, 0, 11}},
      {"right wraps", {0, 0, 11}, kRight, 0, {0, 0, 0}},
      {"right", {0, 0, 3}, kRight, 0, {0, 0, 4}},
      {"repeat masks are not swapped", {0, 4, 3}, kUp, kLeft, {0, 4, 3}},
  };
  Open(0);  // 12 columns, 233 rows
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Place(c.from);
    Pad(0, 0, c.steady, c.accel);
    env.Call(ScreenCollectionInput);
    EXPECT_EQ(At(), c.want);
  }
}

TEST_F(CollectionTest, ScrollingDownStopsAtTheSecondToLastRow) {
  Open(0);
  Place({0, 9, 0});
  Pad(0, 0, 0, kDown);
  for (int i = 0; i < 300; ++i) env.Call(ScreenCollectionInput);
  EXPECT_EQ(At(), (Cursor{221, 10, 0}));
}

// Confirming writes 65535 for an empty or absent cell and otherwise a number from the id: 2603
// gives 9 and 2955 gives 361, but 2956 gives 363. A view byte of 2 also raises flag 1910.
TEST_F(CollectionTest, Confirm) {
  struct Case {
    const char* name;
    Cursor at;
    uint8_t view;
    uint32_t want1901;
    bool want1910;
  };
  const Case cases[] = {
      {"empty cell", {0, 0, 1}, 3, 65535, false},        {"absent entry", {0, 3, 0}, 0, 65535, false},
      {"owned entry", {0, 3, 0}, 3, 2603 - 2594, false}, {"known entry", {0, 3, 0}, 2, 2603 - 2594, true},
      {"id 2955", {112, 10, 6}, 3, 361, false},  // row 122, column 4 + 2
      {"id 2956", {113, 10, 7}, 3, 363, false},
  };
  Open(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetFlag(1910, false);
    SetVar(1901, 7);
    Place(c.at);
    uint32_t id = Cell(c.at.top + c.at.line, c.at.column);
    // An empty cell has id 0, and 0 - 2600 would wrap to an address far outside the view.
    if (id) SetView(id - 2600, c.view);
    Pad(kA, 0, kDown, kDown);
    env.Call(ScreenCollectionInput);
    EXPECT_EQ(Var(1901), c.want1901);
    EXPECT_EQ(Flag(1910), c.want1910);
    EXPECT_EQ(At(), c.at);  // confirming moves nothing
  }
  // The view byte of id 2603 is still 2 from the "known entry" case, so the shoulder button finds
  // an entry to confirm.
  Place({0, 3, 0});
  SetVar(1901, 7);
  Pad(kShoulder);
  env.Call(ScreenCollectionInput);
  EXPECT_EQ(Var(1901), 2603u - 2594);
}

TEST_F(CollectionTest, StashAndRestoreTheGame) {
  SetFlag(2650);  // both in the snapshot's ranges
  SetVar(400, 42);
  env.Call(GameCaptureSnapshot);
  env.Call(ScreenCollectionCopyBuffer);
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, gSnapshot.addr), rex::GuestHost(base, gSnapshotScratch.addr), 6144), 0);

  for (PPCFunc* restore : {ScreenCollectionRestore, ScreenCollectionSave}) {
    SetFlag(2650, false);
    SetVar(400, 0);
    // This overwrites the snapshot with the cleared state, so 42 can come back only from the
    // stash. The second pass also needs the stash to survive the first restore.
    env.Call(GameCaptureSnapshot);  // the visit's own state
    env.Call(restore);
    EXPECT_TRUE(Flag(2650));
    EXPECT_EQ(Var(400), 42u);
  }
}

}  // namespace
}  // namespace quarn::test
