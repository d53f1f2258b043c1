// The tile map on the gl plug-in: the header's tables, the window cut from the map, sub-maps laid
// over it, and the composition into a target texture, which copies only the cells that changed.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/log_capture.h"
#include "tests/title/render2d/draw_fixture.h"
#include "title/scene/gallery/maps.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::test {
namespace {

constexpr uint32_t kTarget = 0, kSheetA = 20, kSheetB = 21;

// A map file: a main map and sub-maps, little-endian as the map load reads it.
struct MapFile {
  struct Sub {
    uint16_t x, y, w, h;
    std::vector<uint16_t> cells;  // (row byte << 8) | column byte
  };
  uint16_t w, h;
  std::vector<uint16_t> cells;
  std::vector<Sub> subs;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b;
    auto put = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    put(w), put(h);
    for (uint16_t c : cells) put(c);
    put(uint16_t(subs.size()));
    size_t places = b.size();
    for (size_t i = 0; i < subs.size(); ++i) put(0);
    for (size_t i = 0; i < subs.size(); ++i) {
      while (b.size() % 4) b.push_back(0);
      uint16_t k = uint16_t(b.size() / 4);
      b[places + 2 * i] = uint8_t(k), b[places + 2 * i + 1] = uint8_t(k >> 8);
      const Sub& s = subs[i];
      put(s.x), put(s.y), put(s.w), put(s.h);
      for (uint16_t c : s.cells) put(c);
    }
    return b;
  }
};
uint16_t Tile(uint8_t column, uint8_t row) { return uint16_t(row << 8 | column); }
constexpr uint16_t kEmpty = 0xFFFF;

class TileMapTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    env.Call(GameAllocState);
    env.Call(DrawSlotCreate, kTarget, 2048u, 1024u, 32u);
    env.Call(DrawSlotCreate, kSheetA, 64u, 64u, 32u);
    env.Call(DrawSlotCreate, kSheetB, 64u, 64u, 32u);
    // Tile (c, r) of sheet A is colour 0xFF00rrcc, of sheet B 0xFF80rrcc.
    for (uint32_t r = 0; r < 4; ++r) {
      for (uint32_t c = 0; c < 4; ++c) {
        Fill(kSheetA, 16 * c, 16 * r, 16, 16, 0xFF000000u | r << 8 | c);
        Fill(kSheetB, 16 * c, 16 * r, 16, 16, 0xFF800000u | r << 8 | c);
      }
    }
    SetVar(1800, kTarget);
    SetVar(1801, 1);
  }
  void SetVar(uint32_t n, uint32_t v) { env.Write32(env.Read32(gScriptVars) + 4 * n, v); }
  void Load(const MapFile& m) {
    auto b = m.Bytes();
    ASSERT_LE(b.size(), 65536u);
    std::memcpy(rex::GuestHost(base, gSceneMapData.addr), b.data(), b.size());
    env.Call(SceneMapSetHeader, kSheetA, kSheetB);
  }
  // The window plane's cell at (column, row), as (row byte << 8) | column byte.
  uint16_t Cell(uint32_t p, uint32_t c, uint32_t r) {
    const uint8_t* at = rex::GuestHost(base, gSceneMapWindowCells.addr + 16384 * p + 256 * r + 2 * c);
    return uint16_t(at[1] << 8 | at[0]);
  }
  std::vector<uint32_t> Window(uint32_t p) {
    std::vector<uint32_t> w;
    for (uint32_t i = 0; i < 4; ++i) w.push_back(env.Read32(gSceneMapWindows.addr + 16 * p + 4 * i));
    return w;
  }
  // The target's texel (x, y) as ARGB.
  uint32_t Texel(uint32_t x, uint32_t y) {
    uint32_t pitch_out = env.heap().Alloc(4, true);
    uint32_t bits = env.Call(DrawSlotLock, kTarget, pitch_out).u32();
    uint32_t pitch = env.Read32(pitch_out);
    uint32_t v = env.Read32(bits + y * pitch + 4 * x);
    env.Call(DrawSlotUnlock, kTarget);
    return v;
  }
};

TEST_F(TileMapTest, HeaderFillsTheMapTables) {
  MapFile m{3, 2, std::vector<uint16_t>(6, Tile(0, 0)), {{1, 1, 2, 1, {Tile(1, 0), Tile(2, 0)}}, {5, 6, 1, 1, {0}}}};
  Load(m);
  EXPECT_EQ(env.Read32(gSceneMapSizes.addr), 3u);
  EXPECT_EQ(env.Read32(gSceneMapSizes.addr + 4), 2u);
  EXPECT_EQ(env.Read32(gSceneMapCellOffsets.addr), 4u);
  EXPECT_EQ(env.Read32(gSceneMapSheets.addr + 4), kSheetB);
  EXPECT_EQ(env.Read32(gSceneMapCount), 2u);
  // Sub-map 2: origin (5, 6), 1 x 1, cells 8 bytes into its record.
  EXPECT_EQ(env.Read32(gSceneMapOrigins.addr + 16), 5u);
  EXPECT_EQ(env.Read32(gSceneMapOrigins.addr + 20), 6u);
  EXPECT_EQ(env.Read32(gSceneMapSizes.addr + 16), 1u);
  uint32_t place = rex::GuestRead8(base, gSceneMapData.addr + 4 + 12 + 2 + 2);
  EXPECT_EQ(env.Read32(gSceneMapCellOffsets.addr + 8), 4 * place + 8);

  // A file whose counts point past the buffer: nothing outside it is used.
  LogCapture log("scene");
  std::vector<uint8_t> bad(16, 0);
  bad[0] = 0xFF, bad[1] = 0xFF, bad[2] = 0xFF, bad[3] = 0xFF;
  std::memcpy(rex::GuestHost(base, gSceneMapData.addr), bad.data(), bad.size());
  env.Call(SceneMapSetHeader, kSheetA, kSheetB);
  EXPECT_EQ(env.Read32(gSceneMapSizes.addr), 0u);
  EXPECT_EQ(env.Read32(gSceneMapCount), 0u);
  EXPECT_EQ(env.Read32(gSceneMapSizes.addr + 16), 0u);  // the earlier file's sub-maps are gone
  EXPECT_TRUE(log.Contains("does not fit the map buffer"));

  // 65534 x 32769 cells: twice the product wraps to 0 in 32 bits, so it looked as if it fitted
  // and a blit then read far past the buffer.
  bad = {0xFE, 0xFF, 0x01, 0x80, 0, 0, 0, 0};
  std::memcpy(rex::GuestHost(base, gSceneMapData.addr), bad.data(), bad.size());
  env.Call(SceneMapSetHeader, kSheetA, kSheetB);
  EXPECT_EQ(env.Read32(gSceneMapSizes.addr), 0u);
  env.Call(SceneMapBlit, 0u, 0u, 0u, 0u, 0u);
  EXPECT_EQ(env.Read32(gSceneMapWindows.addr + 8), 0u);
}

TEST_F(TileMapTest, BlitCutsTheWindowFromTheMap) {
  MapFile m{200, 100, {}, {}};
  for (uint32_t r = 0; r < 100; ++r) {
    for (uint32_t c = 0; c < 200; ++c) m.cells.push_back(Tile(uint8_t(c), uint8_t(r)));
  }
  Load(m);
  env.Call(SceneMaskFill, 1u, 1u);
  struct Case {
    uint32_t x, y, w, h;
    std::vector<uint32_t> window;
    int32_t image_w, image_h;
  };
  const Case cases[] = {
      {0, 0, 0, 0, {0, 0, 128, 64}, 2048, 1024},
      {1600, 0, 0, 0, {100, 0, 100, 64}, 1600, 1024},
      {31, 47, 100, 40, {1, 2, 6, 2}, 96, 32},
      {5000, 0, 0, 0, {312, 0, 0, 64}, 0, 1024},
  };
  for (const Case& c : cases) {
    env.Call(SceneMapBlit, 0u, c.x, c.y, c.w, c.h);
    EXPECT_EQ(Window(0), c.window) << c.x;
    EXPECT_EQ(int32_t(Slot(kTarget).image_width), c.image_w) << c.x;
    EXPECT_EQ(int32_t(Slot(kTarget).image_height), c.image_h) << c.x;
  }
  // The (31, 47) window: main-map cell (1 + c, 2 + r) at plane (c, r); the cells right of it
  // keep what the earlier, wider window left there.
  env.Call(SceneMapBlit, 0u, 0u, 0u, 0u, 0u);
  env.Call(SceneMapBlit, 0u, 31u, 47u, 100u, 40u);
  EXPECT_EQ(Cell(0, 0, 0), Tile(1, 2));
  EXPECT_EQ(Cell(0, 5, 1), Tile(6, 3));
  EXPECT_EQ(Cell(0, 6, 0), Tile(6, 0));
}

TEST_F(TileMapTest, SubMapsLayOverTheWindow) {
  MapFile m{8, 8, std::vector<uint16_t>(64, Tile(0, 0)), {}};
  // Sub-map 1 across the window's left and top edges, with an empty and a half-empty cell;
  // sub-map 2 outside the window; sub-map 3 over sub-map 1's corner.
  m.subs.push_back({1, 1, 3, 2, {Tile(1, 1), Tile(2, 1), kEmpty, Tile(1, 2), uint16_t(0x01FF), Tile(3, 2)}});
  m.subs.push_back({7, 7, 1, 1, {Tile(3, 3)}});
  m.subs.push_back({3, 2, 1, 1, {Tile(0, 3)}});
  Load(m);
  env.Call(SceneMaskFill, 1u, 2u);
  env.Call(SceneMapBlit, 0u, 32u, 16u, 64u, 64u);  // cells (2, 1) to (5, 4)
  env.Call(SceneMapRefresh, 0u, 0u, 0u);
  EXPECT_EQ(Cell(0, 0, 0), Tile(0, 0));
  env.Call(SceneMapRefresh, 0u, 0x7u, 0u);
  EXPECT_EQ(Cell(0, 0, 0), Tile(2, 1));  // sub-map cell (1, 0): cut at the window's left edge
  EXPECT_EQ(Cell(0, 1, 0), Tile(0, 0));  // empty: the main map's cell stays
  EXPECT_EQ(Cell(0, 0, 1), Tile(0, 0));  // one byte 255: left out as well
  EXPECT_EQ(Cell(0, 1, 1), Tile(0, 3));  // sub-map 3 wins over sub-map 1
  EXPECT_EQ(Cell(0, 2, 2), Tile(0, 0));  // sub-map 2 lies outside the window
  // Mask B switches sub-maps 33 on: none of them exist in this file.
  env.Call(SceneMapRefresh, 0u, 0u, 0xFFFFFFFFu);
  EXPECT_EQ(Cell(0, 2, 2), Tile(0, 0));
}

TEST_F(TileMapTest, ComposeCopiesOnlyTheChangedCells) {
  MapFile m{4, 2, {Tile(1, 0), Tile(2, 3), kEmpty, Tile(0, 65), Tile(3, 64), kEmpty, kEmpty, kEmpty}, {}};
  Load(m);
  Fill(kTarget, 0, 0, 2048, 1024, 0x11223344u);
  env.Call(SceneMaskFill, 1u, 1u);
  EXPECT_EQ(Texel(5, 5), 0u);  // cleared once, though both windows name it
  env.Call(SceneMapBlit, 0u, 0u, 0u, 0u, 0u);
  env.Call(SceneMaskCompose, 0u);
  EXPECT_EQ(Texel(0, 0), 0xFF000001u);        // sheet A (1, 0)
  EXPECT_EQ(Texel(31, 15), 0xFF000302u);      // sheet A (2, 3)
  EXPECT_EQ(Texel(48 + 15, 0), 0xFF800100u);  // row 65: sheet B row 1
  EXPECT_EQ(Texel(3, 16 + 9), 0xFF800003u);   // row 64: sheet B row 0
  EXPECT_EQ(Texel(40, 8), 0u);                // empty cell
  EXPECT_EQ(Texel(200, 200), 0u);

  // Unchanged cells are not copied again: a changed sheet shows only where the map changed.
  Fill(kSheetA, 0, 0, 64, 64, 0xFFFFFFFFu);
  env.Call(SceneMaskCompose, 0u);
  EXPECT_EQ(Texel(0, 0), 0xFF000001u);
  rex::GuestWrite8(base, gSceneMapWindowCells.addr + 2, 0);  // plane cell (1, 0) becomes tile (0, 3)
  env.Call(SceneMaskCompose, 0u);
  EXPECT_EQ(Texel(16, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Texel(0, 0), 0xFF000001u);
}

TEST_F(TileMapTest, BadTargetsAndTilesAreRefused) {
  MapFile m{2, 1, {Tile(200, 0), Tile(0, 0)}, {}};  // column 200 lies past the sheet's texture
  Load(m);
  LogCapture log("scene");
  SetVar(1802, 7);  // mask 4 names slot 7, which has no shown-cells plane
  env.Call(SceneMaskFill, 4u, 1u);
  env.Call(SceneMapBlit, 0u, 0u, 0u, 0u, 0u);
  env.Call(SceneMaskCompose, 0u);
  EXPECT_TRUE(log.Contains("not one of 0..3"));
  env.Call(SceneMaskFill, 1u, 1u);
  env.Call(SceneMapBlit, 0u, 0u, 0u, 0u, 0u);
  env.Call(SceneMaskCompose, 0u);
  EXPECT_TRUE(log.Contains("names no tile"));
  EXPECT_EQ(Texel(0, 0), 0u);
  EXPECT_EQ(Texel(16, 0), 0xFF000000u);
  env.Call(SceneMapBlit, 2u, 0u, 0u, 0u, 0u);
  EXPECT_TRUE(log.Contains("window 2 is not 0 or 1"));
}

}  // namespace
}  // namespace quarn::test
