// The shatter effect: a picture cut along a jittered 64 x 36 grid into 4,608 triangles that fly
// apart, tumble and fade out; game flag 2480 stays set while any of them shows.
#include <cmath>

#include "rex/core/call.h"
#include "title/render2d/render2d.h"
#include "title/scene/effects/effects.h"
#include "title/scene/scene.h"
#include "title/shell/shell.h"

using namespace quarn::scene;
using namespace quarn::scene::effects;

namespace {

// A grid of 64 x 36 cells has 65 x 37 corners; the arrays in SceneShardsBuild are sized by these.
constexpr uint32_t kCornerColumns = kShardColumns + 1, kCornerRows = kShardRows + 1;

uint32_t ShardCells(uint8_t* base) { return rex::GuestRead32(base, gSceneShardCells); }
// Nothing checks k here: the update and draw loops stop at ShardsInUse, and the build makes
// exactly two records per cell.
SceneShard& Shard(uint8_t* base, uint32_t cells, uint32_t k) {
  return rex::GuestRef<SceneShard>(base, cells + sizeof(SceneShard) * k);
}
// The records to process: the count word, never past the array.
uint32_t ShardsInUse(uint8_t* base) {
  uint32_t n = rex::GuestRead32(base, gSceneShardCount);
  return ShardCells(base) == 0 ? 0 : n < kShardCount ? n : kShardCount;
}

int32_t Random(PPCContext& ctx, uint8_t* base, int32_t n) { return rex::Call(ctx, base, GameRandom, n).s32(); }

// A zero divisor (an empty area or slot) gives texture coordinate 0.
float Ratio(float a, float b) { return b == 0.0f ? 0.0f : a / b; }

}  // namespace

// Takes the texture slot and the guest addresses of two rectangles of four words (x, y, width,
// height). Only the width and height of the destination are read, so the shards are laid out from
// (0, 0). A scene without an array leaves the count word as it was, which ShardsInUse then reads
// as 0.
PPC_FUNC(SceneShardsBuild) {
  rex::Args a(ctx, base);
  const int32_t slot = a.s32(1);
  const uint32_t src = a.u32(2), dst = a.u32(3);
  const uint32_t cells = ShardCells(base);
  if (!cells) {
    LogOnce("shard cells", "SceneShardsBuild: the scene has no shard array; nothing built");
    return;
  }
  const int32_t sx = int32_t(rex::GuestRead32(base, src)), sy = int32_t(rex::GuestRead32(base, src + 4));
  const int32_t sw = int32_t(rex::GuestRead32(base, src + 8)), sh = int32_t(rex::GuestRead32(base, src + 12));
  const int32_t dw = int32_t(rex::GuestRead32(base, dst + 8)), dh = int32_t(rex::GuestRead32(base, dst + 12));
  // These stay 0 when the slot number has no record, and Ratio then turns each texture coordinate
  // into 0.
  float aw = 0.0f, ah = 0.0f;
  if (uint32_t rec = SlotRecord(base, slot)) {
    const auto& s = rex::GuestRef<DrawTextureSlot>(base, rec);
    aw = s.alloc_width_f;
    ah = s.alloc_height_f;
  }

  // The corners, x then y of each, row by row; only inner values move, by -c/2 .. c-1-c/2.
  const int32_t cw = Div(dw, int32_t(kShardColumns)), ch = Div(dh, int32_t(kShardRows));
  // Neighbouring triangles look up the same stored corner, so the jittered pieces fit together
  // without gaps before they move. For a width of 1280, cw is 20: column 3 lands in 50..69 and
  // column 4 in 70..89, so columns cannot cross.
  int32_t cx[kCornerRows][kCornerColumns], cy[kCornerRows][kCornerColumns];
  for (uint32_t j = 0; j < kCornerRows; ++j) {
    for (uint32_t i = 0; i < kCornerColumns; ++i) {
      if (i == 0) {
        cx[j][i] = 0;
      } else if (i == kShardColumns) {
        cx[j][i] = dw;
      } else {
        cx[j][i] = Add(Sub(Mul(int32_t(i), cw), cw >> 1), Random(ctx, base, cw));
      }
      if (j == 0) {
        cy[j][i] = 0;
      } else if (j == kShardRows) {
        cy[j][i] = dh;
      } else {
        cy[j][i] = Add(Sub(Mul(int32_t(j), ch), ch >> 1), Random(ctx, base, ch));
      }
    }
  }

  const float half = ImageFloat(base, gDrawPixelOffset);
  const float scale = ImageFloat(base, gSceneConstShardSpeedScale);
  const float offset = ImageFloat(base, gSceneConstShardSpeedOffset);
  uint32_t k = 0;
  for (uint32_t j = 0; j < kShardRows; ++j) {
    for (uint32_t i = 0; i < kShardColumns; ++i) {
      // Upper-left (i, j), (i + 1, j), (i, j + 1); lower-right (i + 1, j), (i, j + 1), (i + 1, j + 1).
      const uint32_t corners[2][3][2] = {{{i, j}, {i + 1, j}, {i, j + 1}}, {{i + 1, j}, {i, j + 1}, {i + 1, j + 1}}};
      for (const auto& tri : corners) {
        SceneShard& s = Shard(base, cells, k++);
        float x[3], y[3];
        for (int n = 0; n < 3; ++n) x[n] = float(cx[tri[n][1]][tri[n][0]]), y[n] = float(cy[tri[n][1]][tri[n][0]]);
        const float x0 = std::fmin(x[0], std::fmin(x[1], x[2])), x1 = std::fmax(x[0], std::fmax(x[1], x[2]));
        const float y0 = std::fmin(y[0], std::fmin(y[1], y[2])), y1 = std::fmax(y[0], std::fmax(y[1], y[2]));
        // The centre comes from the triangle's bounding box, not from the mean of its corners. The
        // vertices are stored relative to it, so each shard tumbles about its own centre, and
        // adding the centre back gives the corner again.
        const float centreX = std::fmaf(x1 - x0, half, x0), centreY = std::fmaf(y1 - y0, half, y0);
        for (int n = 0; n < 3; ++n) {
          // Scales the destination position to the source rectangle, moves it by the source
          // origin, then divides by the allocated texture size. With x 640, sw 640, dw 1280, sx 0
          // and aw 1024 this is 320 / 1024 = 0.3125.
          s.tex[2 * n] = Ratio(Ratio(x[n] * float(sw), float(dw)) + float(sx), aw);
          s.tex[2 * n + 1] = Ratio(Ratio(y[n] * float(sh), float(dh)) + float(sy), ah);
          s.vert[2 * n] = x[n] - centreX;
          s.vert[2 * n + 1] = y[n] - centreY;
        }
        s.centreX = centreX;
        s.centreY = centreY;
        for (int n = 0; n < 3; ++n) s.angle[n] = 0;
        // posX and posY are not set here, so SceneShardsUpdate has to run before a fresh build is
        // drawn.
        s.alpha = 256;
        for (int n = 0; n < 3; ++n) s.spin[n] = Random(ctx, base, 1024) - 512;
        s.velX = std::fmaf(float(Random(ctx, base, 1200)), scale, -offset);
        s.velY = std::fmaf(float(Random(ctx, base, 1200)), scale, -offset);
        // The fade starts at frame 10 to 29 and takes 32 frames, so the first shards can vanish at
        // frame 42 and the last are gone by frame 61.
        s.fadeStart = Random(ctx, base, 20) + 10;
      }
    }
  }
  rex::GuestWrite32(base, gSceneShardCount, kShardCount);
}

// Works out each shard from its build values and the frame number alone, with nothing carried over
// from the last call, so frames may be skipped or repeated. Returns 1 while at least one shard has
// alpha left, else 0.
PPC_FUNC(SceneShardsUpdate) {
  rex::Args a(ctx, base);
  const int32_t frame = a.s32(1);
  const uint32_t n = ShardsInUse(base), cells = ShardCells(base);
  const float t = float(uint32_t(frame));
  uint32_t visible = 0;
  for (uint32_t k = 0; k < n; ++k) {
    SceneShard& s = Shard(base, cells, k);
    s.posX = std::fmaf(s.velX, t, s.centreX);
    s.posY = std::fmaf(s.velY, t, s.centreY);
    for (int i = 0; i < 3; ++i) s.angle[i] = Mul(s.spin[i], frame);
    // Full opacity up to the fade start, then 8 less a frame over 32 frames.
    const int64_t d = int64_t(frame) - int32_t(s.fadeStart);
    // The 64-bit difference cannot overflow for any frame. With a fade start of 15, frame 20 gives
    // 256 - 40 = 216, frame 46 gives 8 and frame 47 gives 0.
    const int32_t alpha = d <= 0 ? 256 : d < 32 ? 256 - 8 * int32_t(d) : 0;
    s.alpha = alpha;
    if (alpha > 0) visible = 1;
  }
  rex::Return(ctx, visible);
}

// Turns each shard by its angles, moves it to its position and packs the survivors into the vertex
// work buffer for a single draw call. It relies on the position, angles and alpha that
// SceneShardsUpdate left in the records.
PPC_FUNC(SceneShardsDraw) {
  rex::Args a(ctx, base);
  const int32_t slot = a.s32(1);
  const uint32_t work = rex::GuestRead32(base, gSceneVertexWork);
  if (!work) {
    LogOnce("shard draw", "SceneShardsDraw: the scene has no vertex work buffer; not drawn");
    return;
  }
  const uint32_t n = ShardsInUse(base), cells = ShardCells(base);
  const float z = ImageFloat(base, gDrawVertexDepth), w = ImageFloat(base, gDrawVertexW);
  const float right = ImageFloat(base, gDrawBoundsMaxX), bottom = ImageFloat(base, gDrawBoundsMaxY);
  rex::GuestStackFrame frame(ctx, 16);
  // DrawTransformPoints takes guest addresses and writes its result over the input, so the three
  // coordinates pass through guest stack words that are refilled for each vertex.
  const uint32_t px = frame.addr(), py = px + 4, pz = px + 8;
  uint32_t triangles = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const SceneShard& s = Shard(base, cells, k);
    const int32_t alpha = s.alpha;
    if (alpha == 0) continue;
    // Each shard has its own angles, so the matrix must be set before its three corners are
    // transformed.
    rex::Call(ctx, base, DrawSetTransformMatrix, 1u, int32_t(s.angle[0]), int32_t(s.angle[1]), int32_t(s.angle[2]));
    float X[3], Y[3];
    for (int v = 0; v < 3; ++v) {
      rex::GuestWriteF32(base, px, s.vert[2 * v]);
      rex::GuestWriteF32(base, py, s.vert[2 * v + 1]);
      rex::GuestWriteF32(base, pz, z);
      rex::Call(ctx, base, DrawTransformPoints, 1u, px, py, pz);
      X[v] = float(s.posX) + rex::GuestReadF32(base, px);
      Y[v] = float(s.posY) + rex::GuestReadF32(base, py);
    }
    auto all = [](const float* p, auto off) { return off(p[0]) && off(p[1]) && off(p[2]); };
    // A shard is dropped only when all three corners lie beyond the same edge; one that straddles
    // an edge or a screen corner is kept. The vertex depth value z also serves as the left and top
    // bound here.
    if (all(X, [&](float c) { return c < z; }) || all(X, [&](float c) { return c > right; }) ||
        all(Y, [&](float c) { return c < z; }) || all(Y, [&](float c) { return c > bottom; })) {
      continue;
    }
    // Alpha runs to 256 but the colour has one byte for it: 256 shifted by 24 would wrap to 0 and
    // make a full shard invisible, hence the cap at 255.
    const uint32_t colour = uint32_t(alpha > 255 ? 255 : alpha) << 24 | 0xFFFFFFu;
    for (int v = 0; v < 3; ++v) {
      // Indexed by the triangles kept so far, not by k, so skipped shards leave no holes in the
      // list.
      auto& d = rex::GuestRef<DrawVertex>(base, work + sizeof(DrawVertex) * (3 * triangles + v));
      d.x = X[v];
      d.y = Y[v];
      d.z = z;
      d.w = w;
      d.colour = colour;
      d.tu0 = s.tex[2 * v];
      d.tv0 = s.tex[2 * v + 1];
    }
    ++triangles;
  }
  rex::Call(ctx, base, DrawTriangleList, slot, work, triangles, 1u);
}

// A progress of -1 builds the shards and draws nothing; other values are the frame number to
// update and draw. The build has to come first, since later frames only read its records.
PPC_FUNC(SceneEffectShards) {
  rex::Call(ctx, base, SceneEffectSetup);
  const SceneEffectParams& p = Params(base);
  const int32_t progress = p.progress;
  if (progress == -1) {
    // SceneShardsBuild reads its rectangles from guest memory, so the clipped source goes to the
    // first 16 bytes and the destination to the next 16.
    rex::GuestStackFrame rects(ctx, 32);
    const int32_t words[8] = {p.srcX, p.srcY, p.srcW, p.srcH, p.dstX, p.dstY, p.dstW, p.dstH};
    for (uint32_t i = 0; i < 8; ++i) rex::GuestWrite32(base, rects.addr() + 4 * i, uint32_t(words[i]));
    rex::Call(ctx, base, SceneShardsBuild, int32_t(p.texture), rects.addr(), rects.addr() + 16);
    return;
  }
  const uint32_t visible = rex::Call(ctx, base, SceneShardsUpdate, progress).u32();
  // Written on every frame drawn, so the flag drops to 0 by itself once the last shard has faded.
  rex::Call(ctx, base, GameSetFlag, kFlagShardsVisible, visible);
  rex::Call(ctx, base, DrawBindSlot, int32_t(p.texture));
  rex::Call(ctx, base, SceneShardsDraw, int32_t(p.texture));
}
