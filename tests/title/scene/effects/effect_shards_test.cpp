// The shatter effect: the build's jittered grid and shard records, the motion and fade frame by
// frame, game flag 2480, and the shards that the draw culls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/title/scene/effects/effects_fixture.h"

namespace quarn::test {
namespace {

using namespace scene;

constexpr uint32_t kPic = 40;

class EffectShardsTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    Picture(kPic, 1280, 720, 0x2040C0, 0xFFFF00, 300, 200);  // 2048 x 1024 texture
    SetSlot(1, kSceneEffectShards, kPic, {});
  }
  // One frame of slot 1 with the given progress.
  void Frame(int32_t progress) {
    SetWord(1, kSlotProgress, progress);
    DrawSlot(1);
  }
  uint32_t Triangles() {
    auto draws = Draws();
    EXPECT_EQ(draws.size(), 1u);
    if (draws.empty()) return ~0u;
    EXPECT_EQ(draws[0]->primitive, rex::gpu::kTriangleList);
    return uint32_t(draws[0]->vertex_count / 3);
  }
  // Vertex v of shard k where the build put it: its centre plus its offset.
  std::pair<float, float> Corner(uint32_t k, int v) {
    const SceneShard& s = Shard(k);
    return {float(s.centre_x) + float(s.vert[2 * v]), float(s.centre_y) + float(s.vert[2 * v + 1])};
  }
  std::vector<uint8_t> Records() {
    const uint8_t* p = rex::GuestHost(base, ShardCells());
    return {p, p + kShardCellsBytes};
  }
  int32_t LastFade() {
    int32_t f = 0;
    for (uint32_t k = 0; k < kShardCount; ++k) f = std::max<int32_t>(f, Shard(k).fade_start);
    return f;
  }
};

TEST_F(EffectShardsTest, BuildCutsTheAreaAlongAJitteredGridAndDrawsNothing) {
  Seed(7);
  env.Call(GameSetFlag, kFlagShardsVisible, 1u);
  Frame(-1);
  EXPECT_TRUE(Draws().empty());
  EXPECT_TRUE(Flag(kFlagShardsVisible)) << "the build frame leaves the flag";
  ASSERT_EQ(env.Read32(gSceneShardCount), kShardCount);

  auto in = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
  for (uint32_t j = 0; j < kShardRows; ++j) {
    for (uint32_t i = 0; i < kShardColumns; ++i) {
      const uint32_t a = 2 * (64 * j + i), b = a + 1;
      SCOPED_TRACE(::testing::Message() << "cell " << i << "," << j);
      // Corner (i, j): x exact on the left and right borders, else within its cell's jitter.
      auto [x, y] = Corner(a, 0);
      if (i == 0) {
        EXPECT_EQ(x, 0.0f);
      } else {
        EXPECT_TRUE(in(x, 20.0f * i - 10, 20.0f * i + 9)) << x;
      }
      if (j == 0) {
        EXPECT_EQ(y, 0.0f);
      } else {
        EXPECT_TRUE(in(y, 20.0f * j - 10, 20.0f * j + 9)) << y;
      }
      // The two shards share corners (i + 1, j) and (i, j + 1), and the cells theirs.
      EXPECT_EQ(Corner(a, 1), Corner(b, 0));
      EXPECT_EQ(Corner(a, 2), Corner(b, 1));
      if (i + 1 < kShardColumns) {
        EXPECT_EQ(Corner(a, 1), Corner(a + 2, 0));
      } else {
        EXPECT_EQ(Corner(b, 2).first, 1280.0f);
      }
      if (j + 1 < kShardRows) {
        EXPECT_EQ(Corner(a, 2), Corner(a + 128, 0));
      } else {
        EXPECT_EQ(Corner(b, 2).second, 720.0f);
      }
      for (uint32_t k : {a, b}) {
        const SceneShard& s = Shard(k);
        EXPECT_EQ(int32_t(s.alpha), 256);
        for (int n = 0; n < 3; ++n) {
          EXPECT_EQ(int32_t(s.angle[n]), 0);
          EXPECT_TRUE(s.spin[n] >= -512 && s.spin[n] <= 511) << s.spin[n];
          // 1:1 source and destination: the texture coordinate is the corner over the texture.
          EXPECT_EQ(float(s.tex[2 * n]), Corner(k, n).first / 2048) << n;
          EXPECT_EQ(float(s.tex[2 * n + 1]), Corner(k, n).second / 1024) << n;
        }
        EXPECT_TRUE(s.fade_start >= 10 && s.fade_start <= 29) << s.fade_start;
        EXPECT_TRUE(in(s.vel_x, -kShardSpeedOffset, kShardSpeedOffset)) << float(s.vel_x);
      }
    }
  }

  // The same random sequence gives the same shatter.
  const auto first = Records();
  Seed(7);
  Frame(-1);
  EXPECT_TRUE(Records() == first);
  Frame(-1);
  EXPECT_FALSE(Records() == first);
}

TEST_F(EffectShardsTest, ShardsCentreOnTheirBoxAndMapDestinationToSource) {
  // A 64 x 36 destination: cells of one pixel and no jitter (GameRandom (1) is 0), from a
  // 640 x 360 texel source in a 1024 x 512 slot.
  env.Call(DrawSlotCreate, 7u, 640u, 360u, 32u);
  rex::GuestStackFrame rects(ctx, 32);
  const uint32_t words[8] = {0, 0, 640, 360, 0, 0, 64, 36};
  for (uint32_t i = 0; i < 8; ++i) env.Write32(rects.addr() + 4 * i, words[i]);
  env.Call(SceneShardsBuild, 7u, rects.addr(), rects.addr() + 16);
  // Shard 0: (0, 0), (1, 0), (0, 1), centred on its box's middle.
  const SceneShard& s = Shard(0);
  EXPECT_EQ(float(s.centre_x), 0.5f);
  EXPECT_EQ(float(s.centre_y), 0.5f);
  EXPECT_EQ(float(s.vert[0]), -0.5f);
  EXPECT_EQ(float(s.vert[1]), -0.5f);
  EXPECT_EQ(float(s.vert[2]), 0.5f);
  // Corner (32, 18), the destination's middle, shows the source texel (320, 180).
  const SceneShard& mid = Shard(2 * (64 * 18 + 32));
  EXPECT_EQ(float(mid.tex[0]), 320.0f / 1024);
  EXPECT_EQ(float(mid.tex[1]), 180.0f / 512);
  EXPECT_EQ(env.Read32(gSceneShardCount), kShardCount);

  // A destination narrower than 64 pixels: every corner but the last column's at x 0.
  const uint32_t narrow[4] = {0, 0, 40, 36};
  for (uint32_t i = 0; i < 4; ++i) env.Write32(rects.addr() + 16 + 4 * i, narrow[i]);
  env.Call(SceneShardsBuild, 7u, rects.addr(), rects.addr() + 16);
  EXPECT_EQ(Corner(2 * (64 * 5 + 62), 1).first, 0.0f);
  EXPECT_EQ(Corner(2 * (64 * 5 + 63), 1).first, 40.0f);
}

TEST_F(EffectShardsTest, AtFrameZeroThePictureShowsWhole) {
  Seed(3);
  Frame(-1);
  Frame(0);
  EXPECT_EQ(Triangles(), kShardCount);
  EXPECT_TRUE(Flag(kFlagShardsVisible));
  const auto* d = Draws()[0];
  EXPECT_EQ(d->state.textures[0], Texture(kPic));
  EXPECT_EQ(d->state.pixel_shader, PixelShader(1));
  EXPECT_EQ(d->vertices[0].diffuse, 0xFFFFFFFFu) << "alpha 256 draws as 255";
  // The shards' corners lie on pixel centres, so each pixel samples between two texels: compare
  // where those agree (away from the marker's edges and the texture's border).
  auto want = [](int x, int y) { return x >= 300 && x < 316 && y >= 200 && y < 216 ? 0xFFFF00u : 0x2040C0u; };
  auto screen = Screen();
  int wrong = 0, compared = 0;
  for (int y = 1; y < 720; ++y) {
    for (int x = 1; x < 1280; ++x) {
      uint32_t w = want(x, y);
      if (want(x - 1, y) != w || want(x, y - 1) != w || want(x - 1, y - 1) != w) continue;
      ++compared;
      wrong += screen[size_t(y) * 1280 + x] != w;
    }
  }
  EXPECT_GT(compared, 900000);
  EXPECT_EQ(wrong, 0) << "no gap or seam between the shards";
}

TEST_F(EffectShardsTest, ShardsFadeOverThirtyTwoFramesAfterTheirStart) {
  Seed(11);
  Frame(-1);
  const uint32_t k = 1000;
  const int32_t f = Shard(k).fade_start, last = LastFade();
  struct Case {
    int32_t frame, alpha;
  };
  for (Case c : {Case{0, 256}, {f, 256}, {f + 1, 248}, {f + 31, 8}, {f + 32, 0}, {-40, 256}}) {
    EXPECT_EQ(env.Call(SceneShardsUpdate, c.frame).u32(), c.frame < last + 32 ? 1u : 0u) << c.frame;
    EXPECT_EQ(int32_t(Shard(k).alpha), c.alpha) << c.frame;
  }
  EXPECT_EQ(env.Call(SceneShardsUpdate, 61).u32(), 0u);
  EXPECT_EQ(env.Call(SceneShardsUpdate, 0x7FFFFFFF).u32(), 0u);
  // The position and turn are worked out afresh from the frame number.
  env.Call(SceneShardsUpdate, 10);
  const auto at10 = Records();
  env.Call(SceneShardsUpdate, 30);
  env.Call(SceneShardsUpdate, 10);
  EXPECT_TRUE(Records() == at10);
  const SceneShard& s = Shard(k);
  EXPECT_FLOAT_EQ(float(s.pos_x), float(s.centre_x) + float(s.vel_x) * 10);
  EXPECT_EQ(int32_t(s.angle[2]), 10 * int32_t(s.spin[2]));
}

TEST_F(EffectShardsTest, FlagStaysSetUntilTheLastShardHasFaded) {
  // Before any build: nothing to show, the flag cleared, an empty triangle list.
  env.Call(GameSetFlag, kFlagShardsVisible, 1u);
  Frame(0);
  EXPECT_EQ(Triangles(), 0u);
  EXPECT_FALSE(Flag(kFlagShardsVisible));

  Seed(5);
  Frame(-1);
  const int32_t last = LastFade();
  EXPECT_LE(last + 32, 61);
  // Frame 41: every shard still shows, but some have flown off the screen and are not drawn.
  Frame(41);
  EXPECT_TRUE(Flag(kFlagShardsVisible));
  const uint32_t drawn = Triangles();
  EXPECT_GT(drawn, 0u);
  EXPECT_LT(drawn, kShardCount);
  Frame(last + 31);
  EXPECT_TRUE(Flag(kFlagShardsVisible));
  Frame(last + 32);
  EXPECT_FALSE(Flag(kFlagShardsVisible));
  EXPECT_EQ(Triangles(), 0u);
  // Without a new build a later frame number shows the same shards again.
  Frame(0);
  EXPECT_TRUE(Flag(kFlagShardsVisible));
  EXPECT_EQ(Triangles(), kShardCount);
}

TEST_F(EffectShardsTest, AShardIsCulledOnlyWhenAllThreeCornersAreOffOneSide) {
  Seed(1);
  Frame(-1);
  // Three shards at rest, unturned, their corners at x offsets -15, 5, 5 about their centres.
  env.Write32(gSceneShardCount, 3);
  const float centres[3] = {1290, 1300, 1295};
  for (uint32_t k = 0; k < 3; ++k) {
    SceneShard& s = Shard(k);
    s.centre_x = centres[k];
    s.centre_y = 100;
    s.vel_x = 0;
    s.vel_y = 0;
    for (int n = 0; n < 3; ++n) s.spin[n] = 0;
    const float v[6] = {-15, 0, 5, 0, 5, 10};
    for (int n = 0; n < 6; ++n) s.vert[n] = v[n];
  }
  // Shard 0 has one corner at 1275 and is drawn whole; shard 1's corners all lie past 1280;
  // shard 2's first corner lies on the bound itself, which counts as on the screen.
  Frame(0);
  ASSERT_EQ(Triangles(), 2u);
  const auto& v = Draws()[0]->vertices;
  EXPECT_EQ(v[0].x, 1275.0f);
  EXPECT_EQ(v[1].x, 1295.0f);
  EXPECT_EQ(v[3].x, 1280.0f);
  EXPECT_EQ(v[0].z, render2d::kVertexDepth);
  EXPECT_EQ(v[0].w, render2d::kVertexW);
}

}  // namespace
}  // namespace quarn::test
