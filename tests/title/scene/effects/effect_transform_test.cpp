// The transform effect: the cells it cuts, the pivot, zoom and turn they go through, and the
// cells it leaves undrawn.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "tests/support/log_capture.h"
#include "tests/title/scene/effects/effects_fixture.h"

namespace quarn::test {
namespace {

using namespace scene;

constexpr uint32_t kPic = 40;
constexpr float o = render2d::kPixelOffset;

class EffectTransformTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    Picture(kPic, 1280, 720, 0x2040C0, 0xFFFF00, 100, 50);  // 2048 x 1024 texture
  }
  DrawVertex& Vertex(uint32_t i) {
    return rex::GuestRef<DrawVertex>(base, env.Read32(gSceneVertexWork) + sizeof(DrawVertex) * i);
  }
  uint32_t Quads() { return env.Read32(gSceneQuadCount); }
};

TEST_F(EffectTransformTest, CellsOfThirtyCoverTheAreaFromItsTopLeft) {
  SetSlot(0, kSceneEffectTransformA, kPic, {{kSlotAreaW, 61}, {kSlotAreaH, 30}});
  DrawSlot(0);
  ASSERT_EQ(Quads(), 3u);
  EXPECT_EQ(env.Read32(gSceneVertexCount), 12u);
  EXPECT_EQ(Draws().size(), 3u);
  // Quad 2: the third column, reaching 29 pixels past the area's right edge.
  const float xs[4] = {60, 60, 90, 90}, ys[4] = {0, 30, 0, 30};
  for (uint32_t k = 0; k < 4; ++k) {
    const DrawVertex& v = Vertex(8 + k);
    EXPECT_EQ(float(v.x), xs[k] - o) << k;
    EXPECT_EQ(float(v.y), ys[k] - o) << k;
    EXPECT_EQ(float(v.z), render2d::kVertexDepth);
    EXPECT_EQ(float(v.w), render2d::kVertexW);
    EXPECT_EQ(uint32_t(v.colour), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(float(v.tu0), xs[k] / 2048) << k;
    EXPECT_FLOAT_EQ(float(v.tv0), ys[k] / 1024) << k;
  }
  for (int32_t w : {0, -5}) {
    SetWord(0, kSlotAreaW, w);
    DrawSlot(0);
    EXPECT_EQ(Quads(), 0u) << w;
    EXPECT_TRUE(Draws().empty()) << w;
  }
}

TEST_F(EffectTransformTest, PivotZoomAndTurnPlaceTheCells) {
  struct Case {
    const char* name;
    int32_t zoom, angle;
    float scale;
  };
  const Case cases[] = {
      {"no zoom", 0, 0, 1.0f},
      {"zoom 1000", 1000, 0, 1.0f},
      {"zoom 500", 500, 0, 0.5f},
      {"a quarter turn", 0, 16384, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pivot, texel (100, 50), placed at screen (640, 360).
    SetSlot(0, kSceneEffectTransformA, kPic,
            {{kSlotAreaX, 100},
             {kSlotAreaY, 50},
             {kSlotX, 640},
             {kSlotY, 360},
             {kSlotAreaW, 300},
             {kSlotAreaH, 300},
             {kSlotZoom, c.zoom},
             {kSlotAngle, c.angle}});
    DrawSlot(0);
    ASSERT_EQ(Quads(), 100u);
    // Row 2, column 4: its top-left vertex is the picture point (120, 60), 20 right of and 10
    // below the pivot; a quarter turn takes (dx, dy) to (-dy, dx).
    const DrawVertex& v = Vertex(4 * (10 * 2 + 4));
    float dx = 20 * c.scale, dy = 10 * c.scale;
    if (c.angle) dx = std::exchange(dy, dx), dx = -dx;
    EXPECT_NEAR(float(v.x), 640 + dx - o, 1e-3);
    EXPECT_NEAR(float(v.y), 360 + dy - o, 1e-3);
  }
  // The pivot texel itself lands at (x - C, y - C).
  SetSlot(0, kSceneEffectTransformA, kPic,
          {{kSlotAreaX, 90}, {kSlotAreaY, 60}, {kSlotX, 640}, {kSlotY, 360}, {kSlotAreaW, 300}, {kSlotAreaH, 300}});
  DrawSlot(0);
  const DrawVertex& pivot = Vertex(4 * (10 * 2 + 3));  // row 2, column 3: (90, 60)
  EXPECT_EQ(float(pivot.x), 640 - o);
  EXPECT_EQ(float(pivot.y), 360 - o);
  EXPECT_EQ(Rgb(650, 350), 0xFFFF00u) << "the marker at texel (100, 50)";
  EXPECT_EQ(Rgb(649, 350), 0x2040C0u);
}

TEST_F(EffectTransformTest, AtItsOwnPlaceThePictureShowsWhole) {
  SetSlot(0, kSceneEffectTransformA, kPic, {{kSlotAreaW, 1280}, {kSlotAreaH, 720}});
  DrawSlot(0);
  EXPECT_EQ(Quads(), 43u * 24u);
  EXPECT_EQ(Draws().size(), 43u * 24u) << "every cell touches the screen";
  for (auto [x, y] : {std::pair{0, 0}, {99, 50}, {1279, 719}, {640, 359}, {30, 30}}) {
    EXPECT_EQ(Rgb(x, y), 0x2040C0u) << x << "," << y;
  }
  EXPECT_EQ(Rgb(100, 50), 0xFFFF00u);
  EXPECT_EQ(Rgb(115, 65), 0xFFFF00u);
  EXPECT_EQ(Rgb(116, 65), 0x2040C0u);
}

TEST_F(EffectTransformTest, CellsOffTheScreenAreBuiltButNotDrawn) {
  // Columns at 1270, 1300, 1330: only the first has a corner on the screen.
  SetSlot(0, kSceneEffectTransformA, kPic, {{kSlotX, 1270}, {kSlotY, 100}, {kSlotAreaW, 90}, {kSlotAreaH, 30}});
  DrawSlot(0);
  EXPECT_EQ(Quads(), 3u);
  EXPECT_EQ(Draws().size(), 1u);
  // A zoom so large that every corner of a cell is off the screen skips it, though it covers all.
  SetSlot(0, kSceneEffectTransformA, kPic,
          {{kSlotX, 640},
           {kSlotY, 360},
           {kSlotAreaX, 15},
           {kSlotAreaY, 15},
           {kSlotAreaW, 30},
           {kSlotAreaH, 30},
           {kSlotZoom, 200000}});
  DrawSlot(0);
  EXPECT_EQ(Quads(), 1u);
  EXPECT_TRUE(Draws().empty());
}

TEST_F(EffectTransformTest, SecondHandlerTakesProgressAsAlpha) {
  SetSlot(0, kSceneEffectTransformB, kPic, {{kSlotAreaW, 60}, {kSlotAreaH, 30}, {kSlotProgress, 300}});
  DrawSlot(0);
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(Draws()[0]->vertices[0].diffuse, 0xFFFFFFFFu);
  SetWord(0, kSlotProgress, 100);
  DrawSlot(0);
  EXPECT_EQ(Draws()[0]->vertices[0].diffuse, 0x64FFFFFFu);
  // Progress 0: nothing drawn, the vertex array and its counts untouched.
  Vertex(0).x = 1234.5f;
  SetWord(0, kSlotProgress, 0);
  DrawSlot(0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(float(Vertex(0).x), 1234.5f);
  EXPECT_EQ(Quads(), 2u);
}

TEST_F(EffectTransformTest, AnAreaPastTheWorkBufferIsCutOff) {
  LogCapture log("scene");
  SetSlot(0, kSceneEffectTransformA, kPic, {{kSlotAreaW, 30 * 200}, {kSlotAreaH, 30 * 200}});
  DrawSlot(0);
  EXPECT_EQ(Quads(), kVertexWorkVertices / 4);
  EXPECT_EQ(env.Read32(gSceneVertexCount), kVertexWorkVertices);
  EXPECT_TRUE(log.Contains("do not fit"));
  // The cells with a corner on the screen: row 24 starts at y 719.5, within the bound of 720.
  EXPECT_EQ(Draws().size(), 43u * 25u);
}

}  // namespace
}  // namespace quarn::test
