// The scene map view over the built image's gallery cells: the reset's cell tables, the grid
// cursor, opening, panning, stepping and closing a view over frames, and the load requests.
#include <gtest/gtest.h>

#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/scene/gallery/maps.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"
#include "title/screens/globals.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::test {
namespace {

// Drives the gallery view one step at a time: a test marks entries as seen, resets the view so
// that its cell tables match, places the cursor, then feeds button words to the update and reads
// the view's state back from guest memory. Mode 0 is the grid. Opening a picture passes through
// modes 6 and 2 to 3, stepping to another passes through 7 and 4 back to 3, and closing goes
// through 5 to 0. Picture requests leave through flag 1310 and script words 1106 to 1108, which
// stand in the same state and so carry over between steps.
constexpr uint32_t kUp = 0x1, kDown = 0x2, kLeft = 0x4, kRight = 0x8, kA = 0x1000, kB = 0x2000, kX = 0x4000,
                   kY = 0x8000, kRb = 0x200, kRt = 0x800;

// The script words and the seen bytes are reached through pointers kept in guest memory, read
// afresh on each access, so the helpers work only after SetUp has run.
class MapViewTest : public GuestTest {
 protected:
  void SetUp() override {
    LoadBuiltImage(env);
    env.Call(GameAllocState);
  }
  uint32_t Var(uint32_t n) { return env.Read32(env.Read32(gScriptVars) + 4 * n); }
  void SetVar(uint32_t n, uint32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, v); }
  bool Flag(uint32_t n) { return env.Call(GameTestFlag, n).u32() != 0; }
  void See(uint32_t entry) { rex::GuestWrite8(base, env.Read32(gSeenTable) + entry, 1); }
  // For the gallery values that are 16 bits wide; i counts halfwords, so a per-cell table is read
  // with the cell number as it is.
  uint32_t R16(const rex::GuestGlobal& g, uint32_t i = 0) { return rex::GuestRead16(base, g.addr + 2 * i); }
  // One step with these buttons newly pressed, held and in both repeat masks.
  void Step(uint32_t pressed, uint32_t held = 0) {
    env.Write32(gPadPressedAll, pressed);
    // A pressed button also counts as held. The reverse does not hold: Step(0, kY) sets the held
    // word alone, which is how zoom and pan are driven without a new press.
    env.Write32(gPadHeldAll, held | pressed);
    env.Write32(gPadRepeatSteady, pressed);
    env.Write32(gPadRepeatAccel, pressed);
    env.Call(SceneMapViewUpdate);
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step(0);
  }
  // The cell under the cursor is 4 * top + cursor: top counts rows of four cells, and cursor
  // counts cells within the visible rows.
  void At(uint32_t top, uint32_t cursor) {
    env.Write32(gGalleryTop, top);
    env.Write32(gGalleryCursor, cursor);
  }
};

// The image's cells 0..20 (entries 100 up): 4, 10, 11, 14, 15 and 17..19 are empty.
TEST_F(MapViewTest, ResetCountsTheCellsAndSetsTheSlots) {
  See(101);
  See(104);
  See(105);
  // Top, cursor and mode all start away from zero, so the checks below can tell what the reset
  // keeps (top and cursor) from what it clears (the mode).
  At(7, 9);
  rex::GuestWrite16(base, gGalleryFrames.addr + 2 * 40, 2);  // no cell 40: its frame stays
  env.Write32(gGalleryMode, 3);
  env.Call(SceneMapViewReset);
  struct Want {
    uint32_t cell, total, seen, frame;
  };
  // Cell 3 holds entries 104 to 106, two of them marked above, hence total 3 and seen 2. Cell 4 is
  // empty and counts 0 of 0.
  for (const Want& w : {Want{0, 1, 0, 0}, {1, 2, 1, 1}, {3, 3, 2, 0}, {4, 0, 0, 0}, {5, 2, 0, 1}, {40, 0, 0, 2}}) {
    EXPECT_EQ(R16(gGalleryTotals, w.cell), w.total) << w.cell;
    EXPECT_EQ(R16(gGallerySeen, w.cell), w.seen) << w.cell;
    EXPECT_EQ(R16(gGalleryFrames, w.cell), w.frame) << w.cell;
  }
  EXPECT_EQ(env.Read32(gGalleryTop), 7u);
  EXPECT_EQ(env.Read32(gGalleryCursor), 9u);
  EXPECT_EQ(env.Read32(gGalleryMode), 0u);
  EXPECT_EQ(R16(gGalleryKindCurrent), 255u);
  EXPECT_EQ(R16(gGalleryKindIncoming), 255u);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Var(1800 + k), k);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(Var(1850 + k), 4 + k);
  EXPECT_EQ(Var(2407 + 20), 0xFFFFu);
  EXPECT_EQ(Var(2609 + 20 * 7), 0xFFFFu);
}

TEST_F(MapViewTest, GridCursorMovesOverFilledCells) {
  env.Call(SceneMapViewReset);
  struct Case {
    const char* name;
    uint32_t top, cursor, buttons, top_after, cursor_after;
  };
  // Three rows show at once, cursors 0 to 11. From top 0, cursor 9, down gives top 1 with cursor
  // 9, which is cell 13. From cursor 10 it would reach the empty cell 14, so the window scrolls
  // but the cursor becomes 6: 4 * 1 + 6 is still cell 10.
  const Case cases[] = {
      {"down a row", 0, 1, kDown, 0, 5},
      {"down onto an empty cell stays", 0, 7, kDown, 0, 7},
      {"down from the bottom row scrolls", 0, 9, kDown, 1, 9},
      {"down scrolls onto an empty cell: the cursor keeps its cell", 0, 10, kDown, 1, 6},
      {"down at the last row and window does nothing", 45, 9, kDown, 45, 9},
      {"up from the top row scrolls", 1, 1, kUp, 0, 1},
      {"up at the top stays", 0, 2, kUp, 0, 2},
      {"left wraps to the row's last filled cell", 0, 0, kLeft, 0, 3},
      {"left skips empty cells when it wraps", 0, 8, kLeft, 0, 9},
      {"left skips an empty cell", 0, 5, kLeft, 0, 7},
      {"right wraps to the first filled cell", 0, 9, kRight, 0, 8},
      {"right over a row of empty cells stays", 10, 0, kRight, 10, 0},
  };
  for (const Case& c : cases) {
    // Both words are set anew, so no case depends on where the one before it ended.
    At(c.top, c.cursor);
    Step(c.buttons);
    EXPECT_EQ(env.Read32(gGalleryTop), c.top_after) << c.name;
    EXPECT_EQ(env.Read32(gGalleryCursor), c.cursor_after) << c.name;
    EXPECT_EQ(env.Read32(gGalleryMode), 0u) << c.name;
  }
  // Every case above ended in mode 0, so this press is handled by the grid and not by an open
  // picture.
  Step(kB);
  EXPECT_TRUE(Flag(1311));
}

TEST_F(MapViewTest, OpenPanStepAndCloseOverFrames) {
  See(104);
  See(106);  // cell 3: entries 0 and 2 seen, two pictures of different sizes
  env.Call(SceneMapViewReset);
  At(0, 3);
  Step(kA);
  EXPECT_EQ(env.Read32(gGalleryMode), 6u);
  EXPECT_EQ(env.Read32(gGalleryFade), 256u);
  // Kind 3, image 0, toggle 0: code 4 + 1, and the picture is fitted and centred.
  EXPECT_TRUE(Flag(1310));
  EXPECT_EQ(Var(1106), 5u);
  EXPECT_EQ(Var(1107), 0u);
  EXPECT_EQ(env.Read32(gGalleryZoomIncoming), 1000u);  // min(1280000 / 1280, 720000 / 720)
  EXPECT_EQ(env.Read32(gGalleryCentreXIncoming), 640u);

  Step(0);
  EXPECT_EQ(env.Read32(gGalleryMode), 2u);
  // The step from mode 6 to 2 leaves the fade at 256; each later one takes 16 off, so 15 steps
  // give 256 - 240 = 16 and the next ends the fade. Opening therefore needs 17 steps after the
  // press, the count used by the other waits for mode 3.
  Steps(15);
  EXPECT_EQ(env.Read32(gGalleryMode), 2u);
  EXPECT_EQ(env.Read32(gGalleryFade), 16u);
  Step(0);
  EXPECT_EQ(env.Read32(gGalleryMode), 3u);
  EXPECT_EQ(R16(gGalleryKindCurrent), 3u);
  // The toggle turns over when a picture becomes the current one, so the next picture is requested
  // for the other buffer.
  EXPECT_EQ(R16(gGalleryFlip), 1u);

  // Zoom stops at the fit zoom and at 1500; pan stops at the picture's edges.
  Step(0, kX);
  // The picture opened at its fit zoom, so holding X has nothing to take away.
  EXPECT_EQ(env.Read32(gGalleryZoomCurrent), 1000u);
  for (int i = 0; i < 60; ++i) Step(0, kY);
  EXPECT_EQ(env.Read32(gGalleryZoomCurrent), 1500u);
  // The loops run longer than the way to the edge, so the last steps check the clamp. The centre
  // may go from 0 to the last pixel, 1279 across and 719 down.
  for (int i = 0; i < 200; ++i) Step(0, kLeft | kUp);
  EXPECT_EQ(env.Read32(gGalleryCentreXCurrent), 0u);
  EXPECT_EQ(env.Read32(gGalleryCentreYCurrent), 0u);
  for (int i = 0; i < 400; ++i) Step(0, kRight | kDown);
  EXPECT_EQ(env.Read32(gGalleryCentreXCurrent), 1279u);
  EXPECT_EQ(env.Read32(gGalleryCentreYCurrent), 719u);
  Step(kRb);
  EXPECT_EQ(env.Read32(gGalleryZoomCurrent), 1000u);
  EXPECT_EQ(env.Read32(gGalleryCentreXCurrent), 640u);
  EXPECT_EQ(env.Read32(gGalleryCentreYCurrent), 360u);
  Step(0, kY);
  // RT brings back the fit zoom after the single Y step, as RB did above.
  Step(kRt);
  EXPECT_EQ(env.Read32(gGalleryZoomCurrent), 1000u);

  // A: the next seen entry (entry 2, 64 x 36: another size, so fitted), through mode 7 and 4.
  env.Write32(gGalleryCentreXCurrent, 100);
  Step(kA);
  EXPECT_EQ(env.Read32(gGalleryMode), 7u);
  // The variant counts seen entries only: entry 1 of the cell was never marked, so variant 1 is
  // entry 2.
  EXPECT_EQ(env.Read32(gGalleryVariant), 1u);
  // min(1280000 / 64, 720000 / 36) = 20000, and the centre is 64 / 2 = 32. The 100 written above
  // would show here if the old view were carried over.
  EXPECT_EQ(env.Read32(gGalleryZoomIncoming), 20000u);
  EXPECT_EQ(env.Read32(gGalleryCentreXIncoming), 32u);
  Steps(17);
  EXPECT_EQ(env.Read32(gGalleryMode), 3u);
  EXPECT_EQ(R16(gGalleryWidthCurrent), 64u);
  EXPECT_EQ(R16(gGalleryFlip), 0u);

  // No third seen entry: A closes instead, and the grid comes back after 16 steps.
  Step(kA);
  EXPECT_EQ(env.Read32(gGalleryMode), 5u);
  Steps(15);
  EXPECT_EQ(env.Read32(gGalleryMode), 5u);
  Step(0);
  EXPECT_EQ(env.Read32(gGalleryMode), 0u);
}

TEST_F(MapViewTest, SameSizeKeepsThePlayersView) {
  See(104);
  See(105);  // cell 3: two 1280 x 720 pictures
  env.Call(SceneMapViewReset);
  At(0, 3);
  Step(kA);
  Steps(17);
  ASSERT_EQ(env.Read32(gGalleryMode), 3u);
  // One step of both moves the view off its fitted state, zoom 1000 to 1010 and centre 640 to 644,
  // so a picture fitted again could not pass for one that kept the view.
  Step(0, kY | kRight);
  Step(kA);
  EXPECT_EQ(env.Read32(gGalleryZoomIncoming), 1010u);
  EXPECT_EQ(env.Read32(gGalleryCentreXIncoming), 644u);
  // Kind 3 with another image: a new load (code 4 + t, toggle now 1).
  EXPECT_EQ(Var(1106), 4u);
  EXPECT_EQ(Var(1107), 1u);
}

TEST_F(MapViewTest, LoadRequestsByKindAndBuffer) {
  // With every entry seen, variant n is simply entry n of its cell.
  for (uint32_t e = 100; e < 118; ++e) See(e);
  env.Call(SceneMapViewReset);
  struct Case {
    const char* name;
    // The three remembered images are separate: one for each buffer, and one for kind 3, which
    // alone decides whether a kind 3 picture counts as loaded last.
    uint32_t cell, variant, toggle, cache0, cache1, kind3;
    int code;  // -1: no request
    uint32_t image, second;
  };
  const uint32_t none = 0xFFFF;
  // 0xAAAA is the filler written before each call, so expecting it means the word was left alone;
  // 0xFFFF is a value the call itself writes. Toggle 0 aims at buffer 1 and toggle 1 at buffer 0,
  // so a kind 4 image found in cache1 needs no request under toggle 0, while in cache0 it gives
  // code 8.
  const Case cases[] = {
      {"kind 0 into buffer 1", 0, 0, 0, none, none, none, 1, 0, 0xFFFF},
      {"kind 0 into buffer 0", 0, 0, 1, none, none, none, 0, 0, 0xFFFF},
      {"kind 1 names both images", 6, 0, 0, none, none, none, 3, 0, 1},
      {"kind 3, a new image", 2, 0, 0, none, none, none, 5, 2, 0xAAAA},
      {"kind 3, the image loaded last", 2, 0, 1, none, none, 2, 10, 0xAAAA, 0xAAAA},
      {"kind 4, toggle 0, a new image", 5, 0, 0, none, none, none, 7, 1, 0xFFFF},
      {"kind 4, toggle 0, in the other buffer", 5, 0, 0, 1, none, none, 8, 0xAAAA, 0xAAAA},
      {"kind 4, toggle 0, already in its buffer", 5, 0, 0, none, 1, none, -1, 0xAAAA, 0xAAAA},
      {"kind 4, toggle 1, a new image", 5, 1, 1, none, none, none, 6, 2, 0xFFFF},
      {"kind 4, toggle 1, in the other buffer", 5, 1, 1, none, 2, none, 9, 0xAAAA, 0xAAAA},
      {"kind 4, toggle 1, already in its buffer", 5, 1, 1, 2, none, none, -1, 0xAAAA, 0xAAAA},
  };
  for (const Case& c : cases) {
    At(0, c.cell);
    env.Write32(gGalleryVariant, c.variant);
    rex::GuestWrite16(base, gGalleryFlip.addr, uint16_t(c.toggle));
    // The caches are set for every case because a selection updates them; left alone, one case's
    // picture would change the next one's code.
    env.Write32(gSceneMapViewCacheBuffer0, c.cache0);
    env.Write32(gSceneMapViewCacheBuffer1, c.cache1);
    env.Write32(gSceneMapViewCacheKind3, c.kind3);
    env.Call(GameSetFlag, 1310u, 0u);
    SetVar(1106, 0xAAAA);
    SetVar(1107, 0xAAAA);
    SetVar(1108, 0xAAAA);
    // The result says that a picture was chosen, not that a load was asked for: it is 1 even in
    // the cases with no request.
    EXPECT_EQ(env.Call(SceneMapViewSelect).u32(), 1u) << c.name;
    EXPECT_EQ(Flag(1310), c.code >= 0) << c.name;
    EXPECT_EQ(Var(1106), c.code >= 0 ? uint32_t(c.code) : 0xAAAAu) << c.name;
    EXPECT_EQ(Var(1107), c.image) << c.name;
    EXPECT_EQ(Var(1108), c.second) << c.name;
  }
  // The kind-4 picture is remembered for the buffer it goes into.
  At(0, 5);
  env.Write32(gGalleryVariant, 0);
  rex::GuestWrite16(base, gGalleryFlip.addr, 0);
  env.Write32(gSceneMapViewCacheBuffer1, none);
  env.Call(SceneMapViewSelect);
  EXPECT_EQ(env.Read32(gSceneMapViewCacheBuffer1), 1u);
  // A cell without lists, and an entry past the seen ones, choose nothing.
  At(0, 4);
  EXPECT_EQ(env.Call(SceneMapViewSelect).u32(), 0u);
  At(0, 0);
  // Cell 0 has a single entry, so variant 1 lies past its end.
  env.Write32(gGalleryVariant, 1);
  EXPECT_EQ(env.Call(SceneMapViewSelect).u32(), 0u);
}

TEST_F(MapViewTest, RefreshSplitsATallPictureBetweenTheWindows) {
  // A main map of 128 x 70 cells, all tile (0, 0); no sub-maps.
  uint32_t d = gSceneMapData.addr;
  // The map is little-endian, two bytes a value; both sizes are below 256, so their high bytes are
  // 0.
  rex::GuestWrite8(base, d, 128), rex::GuestWrite8(base, d + 1, 0);
  rex::GuestWrite8(base, d + 2, 70), rex::GuestWrite8(base, d + 3, 0);
  for (uint32_t i = 0; i < 128 * 70; ++i) rex::GuestWrite16(base, d + 4 + 2 * i, 0);
  // The number of sub-maps follows the last cell.
  rex::GuestWrite16(base, d + 4 + 2 * 128 * 70, 0);
  env.Call(SceneMapSetHeader, 20u, 21u);
  struct Case {
    uint32_t height;
    uint32_t y0, h0, y1, h1;  // windows in cells; h1 0: window 1 untouched
  };
  // Cells are 16 pixels and a window holds at most 64 rows. 1040 is 65 rows: the first window
  // takes rows 0 to 32, the second 32 to 64, sharing row 32. 1056 is 66 rows, shared at row 33.
  // 1031 is cut to 1024, exactly 64 rows, so one window is enough.
  for (const Case& c : {Case{1040, 0, 33, 32, 33}, Case{1056, 0, 34, 33, 33}, Case{1031, 0, 64, 0, 0}}) {
    for (uint32_t p = 0; p < 2; ++p) {
      // A window is four words: x, y, width and height in cells. The 99s reveal a window that was
      // not written.
      for (uint32_t i = 0; i < 4; ++i) env.Write32(gSceneMapWindows.addr + 16 * p + 4 * i, 99);
    }
    rex::GuestWrite16(base, gGalleryWidthIncoming.addr, 2048);
    rex::GuestWrite16(base, gGalleryHeightIncoming.addr, uint16_t(c.height));
    env.Call(SceneMapViewRefresh);
    EXPECT_EQ(R16(gGalleryHeightIncoming), c.height & ~15u);
    EXPECT_EQ(env.Read32(gSceneMapWindows.addr + 4), c.y0) << c.height;
    EXPECT_EQ(env.Read32(gSceneMapWindows.addr + 8), 128u) << c.height;
    EXPECT_EQ(env.Read32(gSceneMapWindows.addr + 12), c.h0) << c.height;
    EXPECT_EQ(env.Read32(gSceneMapWindows.addr + 16 + 4), c.h1 ? c.y1 : 99u) << c.height;
    EXPECT_EQ(env.Read32(gSceneMapWindows.addr + 16 + 12), c.h1 ? c.h1 : 99u) << c.height;
  }
}

}  // namespace
}  // namespace quarn::test
