// Multi-part textures: part lists into the tables and cell blocks, copies between slots, and the
// quads that a pose, frames, mask and selector choose.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/log_capture.h"
#include "tests/title/scene/core/scene_fixture.h"

namespace quarn::test {
namespace {

// A part is drawn in cells of 16 pixels, but its picture cells lie 18 texels apart in the texture,
// starting one texel in. Cell 2 therefore begins at texel 2 * 18 + 1 = 37. kEmpty is the value
// stored for both coordinates of a cell that draws nothing.
constexpr float kCell = 16, kStep = 18, kEmpty = -1;

// The accessors read guest memory directly, so the tests check the table layout as well as the
// result. Tables are indexed from slot 4, and each slot has room for 110 parts whether or not they
// are in use.
class PartsTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Width and height differ so that a mix-up of the two axes changes the expected coordinates.
    for (uint32_t s : {4u, 5u}) env.Call(DrawSlotCreate, s, 256u, 512u, 32u);
    // The expected coordinates below divide by 256 and 512, so they hold only if the allocated
    // size equals the requested one.
    ASSERT_EQ(float(Slot(4).alloc_width_f), 256.0f);
    ASSERT_EQ(float(Slot(4).alloc_height_f), 512.0f);
  }
  uint32_t Count(uint32_t slot) { return env.Read32(gScenePartCounts + 4 * (slot - 4)); }
  uint32_t Tag(uint32_t slot, uint32_t i) { return env.Read32(gScenePartTags + 4 * (110 * (slot - 4) + i)); }
  // Each part has two floats here: k = 0 is x and k = 1 is y, in pixels.
  float Origin(uint32_t slot, uint32_t i, uint32_t k) {
    return F(gScenePartOrigins + 8 * (110 * (slot - 4) + i) + 4 * k);
  }
  // Two words per part, counted in cells: k = 0 is columns, k = 1 is rows.
  uint32_t Size(uint32_t slot, uint32_t i, uint32_t k) {
    return env.Read32(gScenePartSizes + 8 * (110 * (slot - 4) + i) + 4 * k);
  }
  // Each part owns a fixed 64 by 64 grid of 8-byte coordinate pairs, whatever its own size. Part
  // 1, row 0, column 0 is thus 4096 pairs, or 32768 bytes, into the slot's block.
  std::pair<float, float> Cell(uint32_t slot, uint32_t i, uint32_t r, uint32_t c) {
    uint32_t block = env.Read32(gScenePartMeshBlocks + 4 * (slot - 4));
    uint32_t at = block + ((64 * i + r) * 64 + c) * 8;
    return {F(at), F(at + 4)};
  }
  uint32_t Quads() { return env.Read32(gSceneQuadCount); }
  // The table holds four bytes per quad, and the mode is the first of them. Only entries below
  // Quads() belong to the latest draw.
  uint8_t Mode(uint32_t q) { return rex::GuestRead8(base, env.Read32(gScenePartByteTable) + 4 * q); }
  void Draw(uint32_t slot, uint32_t mask, uint32_t pose, uint32_t timed, uint32_t talk, uint32_t selector,
            uint32_t colour = 0xFF000000) {
    env.Call(ScenePartsDraw, slot, mask, pose, timed, talk, selector, colour);
  }
};

TEST_F(PartsTest, ListFillsTablesAndCellCoordinates) {
  data::PartListSpec plan{30, 40, {}};
  // The fields are tag, column, row, columns, rows and then the cells row by row, so this part is
  // two cells wide and its second cell is empty.
  plan.parts.push_back({0x20000003, 2, 3, 2, 1, {{2, 3}, {255, 255}}});
  plan.parts.push_back({1, 0, 0, 1, 1, {{255, 7}}});
  plan.parts.push_back({0x10000001, 5, 6, 0, 4, {}});
  env.Call(ScenePartsSet, 5u, PutList(plan));

  EXPECT_EQ(Count(5), 3u);
  EXPECT_EQ(F(gScenePartPivots + 8), 30.0f);
  EXPECT_EQ(F(gScenePartPivots + 12), 40.0f) << "the pivot in pixels, as read";
  EXPECT_EQ(Tag(5, 0), 0x20000003u);
  EXPECT_EQ(Origin(5, 0, 0), 2 * kCell);
  EXPECT_EQ(Origin(5, 0, 1), 3 * kCell) << "origins are cell numbers times the cell size";
  EXPECT_EQ(Size(5, 0, 0), 2u);
  EXPECT_EQ(Size(5, 0, 1), 1u);
  // This comes to 37 / 256 and 55 / 512.
  EXPECT_EQ(Cell(5, 0, 0, 0), std::make_pair(std::fma(2.0f, kStep, 1.0f) / 256, std::fma(3.0f, kStep, 1.0f) / 512));
  EXPECT_EQ(Cell(5, 0, 0, 1), std::make_pair(kEmpty, kEmpty)) << "255, 255 is an empty cell";
  // Only the pair 255, 255 means empty. Here u is 4591 / 256, far above 1, and is stored without
  // clamping.
  EXPECT_EQ(Cell(5, 1, 0, 0), std::make_pair((255 * kStep + 1) / 256, (7 * kStep + 1) / 512))
      << "255 with another byte names a sheet cell";
  EXPECT_EQ(Size(5, 2, 0), 0u);
  EXPECT_EQ(Size(5, 2, 1), 4u) << "a part without columns keeps its size";
  EXPECT_EQ(Count(4), 0u) << "other textures keep their tables";

  // An empty list: the count and pivot only, and nothing to draw.
  env.Call(ScenePartsSet, 5u, PutList({7, 9, {}}));
  EXPECT_EQ(Count(5), 0u);
  EXPECT_EQ(F(gScenePartPivots + 8), 7.0f);
  Draw(5, ~0u, 0, 0, 0, 0);
  EXPECT_EQ(Quads(), 0u);
  EXPECT_EQ(env.Read32(gSceneVertexCount), 0u);
}

TEST_F(PartsTest, AShorterListHidesTheOlderPartsBeyondIt) {
  env.Call(ScenePartsSet, 4u, PutList({0, 0, {Block(1, 0, 0, 1, 1), Block(1, 1, 0, 1, 1), Block(1, 2, 0, 1, 1)}}));
  // Tag 1 is drawn whatever the arguments, so stale parts would show up in the later count if the
  // draw went past the new list's end.
  Draw(4, 0, 0, 0, 0, 0);
  EXPECT_EQ(Quads(), 3u);
  env.Call(ScenePartsSet, 4u, PutList({0, 0, {Block(0x20000000, 0, 0, 1, 1)}}));
  EXPECT_EQ(Tag(4, 1), 1u) << "part 1 of the older list stays in the table";
  Draw(4, 0, 0, 0, 0, 0);
  EXPECT_EQ(Quads(), 1u);
}

// Game data that does not fit its buffer or the tables is refused whole: the texture shows nothing.
TEST_F(PartsTest, BadListsAreRefusedWhole) {
  const uint32_t room = kDrawImageBlockBytes;
  struct Case {
    const char* what;
    std::function<uint32_t()> put;
  };
  // Copies the bytes as given, so a case can place a malformed or truncated list anywhere in the
  // read buffer.
  auto raw = [&](std::vector<uint8_t> bytes, uint32_t offset = 0) {
    uint32_t at = env.Read32(gDrawImageBuffer) + offset;
    std::memcpy(rex::GuestHost(base, at), bytes.data(), bytes.size());
    return at;
  };
  // Starts from a valid list of one 2 by 2 part and spoils a single byte. The first part record
  // follows a 16-byte header, hence the 16 + n indices below.
  auto with = [&](std::function<void(std::vector<uint8_t>&)> edit) {
    auto bytes = data::EncodePartList({0, 0, {Block(1, 0, 0, 2, 2)}});
    edit(bytes);
    return raw(bytes);
  };
  const Case cases[] = {
      {"111 parts", [&] { return with([](auto& b) { b[0] = 111; }); }},
      {"a side of 65", [&] { return with([](auto& b) { b[16 + 12] = 65; }); }},
      {"cells past the buffer", [&] { return with([](auto& b) { b[16 + 7] = 0x7F; }); }},
      {"records past the buffer",
       [&] {
         return raw(data::EncodePartList({0, 0, {Block(1, 0, 0, 1, 1)}}), room - 20);
       }},
      {"a header cut off",
       [&] {
         return raw({1, 0, 0, 0}, room - 4);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A good list goes in first, so the count of 0 afterwards shows that the refusal cleared the
    // slot.
    env.Call(ScenePartsSet, 4u, PutList({0, 0, {Block(1, 0, 0, 1, 1)}}));
    ASSERT_EQ(Count(4), 1u);
    // Capture starts after the good list, so the single expected line belongs to the refused one.
    LogCapture log("scene");
    env.Call(ScenePartsSet, 4u, c.put());
    EXPECT_EQ(Count(4), 0u);
    EXPECT_EQ(log.Lines(), 1u);
    Draw(4, ~0u, 0, 0, 0, 0);
    EXPECT_EQ(Quads(), 0u);
  }
  // A list outside the read buffer, and slots without a table, change nothing.
  env.Call(ScenePartsSet, 4u, PutList({0, 0, {Block(1, 0, 0, 1, 1)}}));
  env.Call(ScenePartsSet, 4u, 0x82000000u);
  // The count was 1 before the call, so an address outside the buffer empties the slot too.
  EXPECT_EQ(Count(4), 0u);
  // The tables cover slots 4 to 11; these are the nearest slots on either side.
  for (uint32_t slot : {3u, 12u}) {
    env.Call(ScenePartsSet, slot, PutList({0, 0, {Block(1, 0, 0, 1, 1)}}));
    env.Call(ScenePartsSetMesh, 4u, slot);
    Draw(slot, ~0u, 0, 0, 0, 0);
    EXPECT_EQ(Quads(), 0u);
  }
  for (uint32_t t = 0; t < 8; ++t) EXPECT_EQ(env.Read32(gScenePartCounts + 4 * t), 0u);
}

TEST_F(PartsTest, MeshCopiesOnlyTheUsedCells) {
  data::PartListSpec big{1, 2, {Block(7, 0, 0, 2, 2), Block(8, 1, 1, 1, 1)}};
  env.Call(ScenePartsSet, 5u, PutList(big));
  // This is cell (1, 1) of the 2 by 2 part, which the 1 by 1 source part does not cover.
  const auto kept = Cell(5, 0, 1, 1);
  env.Call(ScenePartsSet, 4u, PutList({11, 12, {{0x20000001, 3, 4, 1, 1, {{9, 9}}}}}));
  // The source slot comes first, the destination second.
  env.Call(ScenePartsSetMesh, 4u, 5u);
  EXPECT_EQ(Count(5), 1u);
  EXPECT_EQ(F(gScenePartPivots + 8), 11.0f);
  EXPECT_EQ(Tag(5, 0), 0x20000001u);
  EXPECT_EQ(Origin(5, 0, 0), 3 * kCell);
  EXPECT_EQ(Size(5, 0, 0), 1u);
  EXPECT_EQ(Cell(5, 0, 0, 0), Cell(4, 0, 0, 0));
  EXPECT_EQ(Cell(5, 0, 1, 1), kept) << "cells outside the source's parts keep their values";
  EXPECT_EQ(Tag(5, 1), 8u) << "parts beyond the count are not touched";
  // Copying a slot onto itself must leave it intact.
  env.Call(ScenePartsSetMesh, 4u, 4u);
  EXPECT_EQ(Count(4), 1u);
  EXPECT_EQ(Cell(4, 0, 0, 0), Cell(5, 0, 0, 0));
}

TEST_F(PartsTest, TagFamiliesChooseTheParts) {
  struct Case {
    uint32_t tag, mask, pose, timed, talk, selector;
    int mode;  // -1: not drawn
  };
  // The top four bits of a tag pick its family, and the family decides which argument the
  // remaining bits are compared with. For 0x30000502, pose 5 and timed frame 2 must both match. In
  // the mask family the low byte counts from 1, so 3 tests bit 2 and 0x20 tests bit 31.
  const Case cases[] = {
      {1, 0, 5, 2, 3, 0, 0},                    // always
      {0x20000005, 0, 5, 2, 3, 0, 0},           // the pose at any frame
      {0x20000004, 0, 5, 2, 3, 0, -1},          // another pose
      {0x30000502, 0, 5, 2, 3, 0, 0},           // pose and timed frame
      {0x30000501, 0, 5, 2, 3, 0, -1},          // another timed frame
      {0x40000503, 0, 5, 2, 3, 0, 1},           // pose and talk frame: mode 1
      {0x40000502, 0, 5, 2, 3, 0, -1},          // another talk frame
      {0x10000003, 0b100, 0, 0, 0, 0, 0},       // mask bit 2
      {0x10000003, 0b011, 0, 0, 0, 0, -1},      // its bit clear
      {0x1ABCDE03, 0b100, 0, 0, 0, 0, 0},       // bits 8 to 27 not looked at
      {0x10000020, 0x80000000, 0, 0, 0, 0, 0},  // bit 31
      {0x10000000, ~0u, 0, 0, 0, 0, -1},        // low byte 0 names no bit
      {0x10000021, ~0u, 0, 0, 0, 0, -1},        // nor does 33
      {0x50000000, 0, 0, 0, 0, 0, -1},          // selector 0 draws no selector part
      {0x50A00001, 0, 0, 0, 0, 0x00A00001, 1},  // 10 in bits 20 to 27: mode 1
      {0x50900001, 0, 0, 0, 0, 0x00900001, 0},  // 9 there: mode 0
      {0x50000007, 0, 0, 0, 0, 7, 0},           //
      {0x50000007, 0, 0, 0, 0, 8, -1},          // another selector
      {0x60000000, ~0u, 0, 0, 0, 0, -1},        // no family
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "tag " << c.tag << " selector " << c.selector);
    // With a single one-cell part, the quad count is itself the answer to whether the tag was
    // chosen.
    env.Call(ScenePartsSet, 4u, PutList({0, 0, {Block(c.tag, 0, 0, 1, 1)}}));
    Draw(4, c.mask, c.pose, c.timed, c.talk, c.selector);
    ASSERT_EQ(Quads(), c.mode < 0 ? 0u : 1u);
    // When nothing is drawn, entry 0 of the byte table says nothing about this case.
    if (c.mode >= 0) {
      EXPECT_EQ(Mode(0), c.mode);
    }
  }
}

TEST_F(PartsTest, QuadsFollowPartRowAndColumnOrder) {
  data::PartListSpec plan{0, 0, {}};
  // The origin is (16, 32). The empty cell at row 0, column 1 would have been at (32, 32); it is
  // skipped without leaving a gap in the quad list.
  plan.parts.push_back({1, 1, 2, 2, 2, {{0, 0}, {255, 255}, {1, 0}, {2, 1}}});
  // Pose 0 and talk frame 0 match the draw below, so this part appears, as the only quad with mode
  // 1.
  plan.parts.push_back({0x40000000, 0, 0, 1, 1, {{3, 3}}});
  env.Call(ScenePartsSet, 4u, PutList(plan));
  Draw(4, 0, 0, 0, 0, 0, 0x80112233);
  ASSERT_EQ(Quads(), 4u) << "one quad a non-empty cell";
  EXPECT_EQ(env.Read32(gSceneVertexCount), 16u);
  const float du = kCell / 256, dv = kCell / 512;
  struct Q {
    float x, y, u, v;
  };
  auto uv = [](float c, float side) { return std::fma(c, kStep, 1.0f) / side; };
  const Q expect[] = {{16, 32, uv(0, 256), uv(0, 512)},
                      {16, 48, uv(1, 256), uv(0, 512)},
                      {32, 48, uv(2, 256), uv(1, 512)},
                      {0, 0, uv(3, 256), uv(3, 512)}};
  for (uint32_t q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    // Vertices run top left, bottom left, top right, bottom right. A quad spans 16 texels, not the
    // 18 of the cell spacing.
    const float corners[4][4] = {{0, 0, 0, 0}, {0, kCell, 0, dv}, {kCell, 0, du, 0}, {kCell, kCell, du, dv}};
    for (uint32_t k = 0; k < 4; ++k) {
      const DrawVertex& v = Vertex(4 * q + k);
      EXPECT_EQ(float(v.x), expect[q].x + corners[k][0]);
      EXPECT_EQ(float(v.y), expect[q].y + corners[k][1]);
      EXPECT_EQ(float(v.tu0), expect[q].u + corners[k][2]);
      EXPECT_EQ(float(v.tv0), expect[q].v + corners[k][3]);
      EXPECT_EQ(float(v.z), 0.0f);
      EXPECT_EQ(float(v.w), 1.0f);
      EXPECT_EQ(uint32_t(v.colour), 0x80112233u);
    }
    EXPECT_EQ(Mode(q), q == 3 ? 1 : 0);
  }
}

// 110 parts of 64 by 64 cells are more quads than the work buffer holds: the build stops at its end.
TEST_F(PartsTest, TheWorkBufferBoundsABuild) {
  data::PartListSpec plan{0, 0, {}};
  // That asks for 110 * 4096 = 450560 quads; the limit of 24576 is reached after exactly six full
  // parts.
  for (int i = 0; i < 110; ++i) plan.parts.push_back(Block(1, 0, 0, 64, 64));
  env.Call(ScenePartsSet, 4u, PutList(plan));
  Draw(4, 0, 0, 0, 0, 0);
  EXPECT_EQ(Quads(), 24576u);
  EXPECT_EQ(env.Read32(gSceneVertexCount), 4 * 24576u);
}

}  // namespace
}  // namespace quarn::test
