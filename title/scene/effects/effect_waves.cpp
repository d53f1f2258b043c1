// The wave lists A and B, and the list-A effect: a mesh of 160 x 90 points whose outer rows and
// columns follow the waves of list A, with the slot's picture spread over it.
#include "rex/core/call.h"
#include "title/render2d/render2d.h"
#include "title/scene/effects/effects.h"
#include "title/scene/scene.h"
#include "title/shell/shell.h"

using namespace quarn::scene;
using namespace quarn::scene::effects;

namespace {

// Keeps two script-filled lists of wave records and turns list A into a picture that ripples at
// its borders. Both lists share the clear, add and set helpers, with a List pointing at the record
// array and the count word. On each call SceneEffectListA advances the phases, has SceneListADraw
// rebuild the mesh in the list work area, then alternates SceneListADrawPrep and a strip draw for
// each pair of mesh rows. The mesh has to be complete before the prep reads it, and one vertex
// buffer serves every strip in turn.
struct List {
  const char* name;
  const rex::GuestGlobal& records;
  const rex::GuestGlobal& count;
};
const List kListA{"list A", gSceneListA, gSceneListACount};
const List kListB{"list B", gSceneListB, gSceneListBCount};

SceneListRecord& Record(uint8_t* base, const List& l, uint32_t n) {
  return rex::GuestRef<SceneListRecord>(base, l.records + sizeof(SceneListRecord) * n);
}
int32_t Count(uint8_t* base, const List& l) { return int32_t(rex::GuestRead32(base, l.count)); }
// The records in use; the count word is never trusted past the list's room.
uint32_t Used(uint8_t* base, const List& l) {
  int32_t n = Count(base, l);
  return n <= 0 ? 0 : n > int32_t(kSceneListCapacity) ? kSceneListCapacity : uint32_t(n);
}

void ClearList(uint8_t* base, const List& l) { rex::GuestWrite32(base, l.count, 0); }

// Operands in script order (edges, amplitude, phase, speed, step); phase and speed swap places
// in the record.
void AddRecord(PPCContext& ctx, uint8_t* base, const List& l) {
  rex::Args a(ctx, base);
  int32_t n = Count(base, l);
  // A negative count is refused too, since it would index in front of the array; Used reads the
  // same state as an empty list.
  if (n < 0 || n >= int32_t(kSceneListCapacity)) {
    LogOnce(std::string(l.name) + " add", "{}: add with {} records, room for {}; refused", l.name, n,
            kSceneListCapacity);
    return;
  }
  SceneListRecord& r = Record(base, l, uint32_t(n));
  r.edges = a.s32(1);
  r.amplitude = a.s32(2);
  r.phase = a.s32(3);
  r.speed = a.s32(4);
  r.step = a.s32(5);
  rex::GuestWrite32(base, l.count, uint32_t(n + 1));
}

// A negative operand keeps its word.
void SetRecord(PPCContext& ctx, uint8_t* base, const List& l) {
  rex::Args a(ctx, base);
  int32_t n = a.s32(1);
  // The bound is the capacity, not the count: a record past the count can be set, but Used hides
  // it and a later add overwrites it.
  if (n < 0 || n >= int32_t(kSceneListCapacity)) {
    LogOnce(std::string(l.name) + " set", "{}: set of record {}, outside 0-{}; refused", l.name, n,
            kSceneListCapacity - 1);
    return;
  }
  SceneListRecord& r = Record(base, l, uint32_t(n));
  // The order is that of AddRecord's operands, not of the struct; sorting it by the struct would
  // put the phase operand into speed.
  rex::be<int32_t>* words[5] = {&r.edges, &r.amplitude, &r.phase, &r.speed, &r.step};
  for (int i = 0; i < 5; ++i) {
    if (int32_t v = a.s32(2 + i); v >= 0) *words[i] = v;
  }
}

}  // namespace

PPC_FUNC(SceneListAClear) { ClearList(base, kListA); }
PPC_FUNC(SceneListBClear) { ClearList(base, kListB); }
PPC_FUNC(SceneListAAdd) { AddRecord(ctx, base, kListA); }
PPC_FUNC(SceneListBAdd) { AddRecord(ctx, base, kListB); }
PPC_FUNC(SceneListASet) { SetRecord(ctx, base, kListA); }
PPC_FUNC(SceneListBSet) { SetRecord(ctx, base, kListB); }

PPC_FUNC(SceneListADraw) {
  uint32_t mesh = rex::GuestRead32(base, gSceneListWork);
  if (!mesh) {
    LogOnce("list mesh", "SceneListADraw: the scene has no list work area; nothing built");
    return;
  }
  float left[kMeshRows], right[kMeshRows], top[kMeshColumns], bottom[kMeshColumns];
  // The edges start on the 1280 x 720 frame and the records add up on them, so an empty list gives
  // an even, flat grid.
  for (uint32_t r = 0; r < kMeshRows; ++r) left[r] = 0.0f, right[r] = 1280.0f;
  for (uint32_t c = 0; c < kMeshColumns; ++c) top[c] = 0.0f, bottom[c] = 720.0f;
  const float K = ImageFloat(base, gSceneConstWaveUnit);
  const uint32_t used = Used(base, kListA);
  for (uint32_t i = 0; i < used; ++i) {
    const SceneListRecord& rec = Record(base, kListA, i);
    const int32_t edges = rec.edges, amplitude = rec.amplitude, step = rec.step;
    // Pushes the resting edge outwards by the amplitude: with amplitude 10 and a sine of 0, in is
    // -10 and out +10, so left moves to -10 and right to 1290. While the sine stays within 65536
    // either way, amplitudes from 0 to 16383 keep the edges from coming inside the frame.
    const int32_t rest = Mul(amplitude, 65536);
    uint32_t phase = uint32_t(int32_t(rec.phase));
    for (uint32_t j = 0; j < kMeshColumns; ++j) {
      // Stepped before sampling, so point 0 uses phase + step. The mask makes 65536 one full turn.
      // This is a copy; the record's own phase is left for the effect to advance.
      phase = (phase + uint32_t(step)) & 0xFFFF;
      int32_t d = Mul(amplitude, rex::Call(ctx, base, GameSin, phase).s32());
      const float in = float(Sub(d, rest)) * K, out = float(Add(d, rest)) * K;
      // Row j and column j share one sine sample; the sides need only the first 90 of the 160.
      if (j < kMeshRows) {
        if (edges & 1) left[j] += in;
        if (edges & 2) right[j] += out;
      }
      if (edges & 4) top[j] += in;
      if (edges & 8) bottom[j] += out;
    }
  }
  const float kx = ImageFloat(base, gSceneConstMeshColumnStep), ky = ImageFloat(base, gSceneConstMeshRowStep);
  float ystep[kMeshColumns], ys[kMeshColumns];
  // Top and bottom differ by column, so each column has its own row step, and ys carries its
  // running y from one row to the next.
  for (uint32_t c = 0; c < kMeshColumns; ++c) ystep[c] = (bottom[c] - top[c]) * ky, ys[c] = top[c];
  for (uint32_t r = 0; r < kMeshRows; ++r) {
    const float xstep = (right[r] - left[r]) * kx;
    float x = left[r];
    for (uint32_t c = 0; c < kMeshColumns; ++c) {
      uint32_t point = mesh + 8 * (kMeshColumns * r + c);
      rex::GuestWriteF32(base, point, x);
      rex::GuestWriteF32(base, point + 4, ys[c]);
      x += xstep;
      ys[c] += ystep[c];
    }
  }
}

PPC_FUNC(SceneListADrawPrep) {
  rex::Args a(ctx, base);
  const int32_t slot = a.s32(1), row = a.s32(2);
  const int32_t u = a.s32(3), v = a.s32(4), w = a.s32(5), h = a.s32(6);
  const uint32_t rgb = a.u32(7), alpha = a.u32(8), out = a.u32(9);
  uint32_t mesh = rex::GuestRead32(base, gSceneListWork);
  uint32_t rec = SlotRecord(base, slot);
  if (!mesh || !rec || row < 0 || row >= int32_t(kMeshRows) - 1) {
    LogOnce("list prep", "SceneListADrawPrep: row {} of texture slot {}{}; nothing written", row, slot,
            mesh ? "" : " without a list work area");
    return;
  }
  // Alpha has only the top byte, so 256 becomes 255 instead of spilling out of the word.
  const uint32_t colour = (alpha > 255 ? 255u : alpha) << 24 | (rgb & 0xFFFFFF);
  const auto& s = rex::GuestRef<DrawTextureSlot>(base, rec);
  const float W = s.alloc_width_f, H = s.alloc_height_f;
  const float w1 = ImageFloat(base, gDrawVertexW), z0 = ImageFloat(base, gDrawVertexDepth);
  const float off = ImageFloat(base, gDrawPixelOffset);
  const float kx = ImageFloat(base, gSceneConstMeshColumnStep), ky = ImageFloat(base, gSceneConstMeshRowStep);
  const float u0 = float(u) * w1 / W;
  const float du = kx * float(w) * w1 / W;
  // Texture coordinates are fractions of the allocated size, not of the picture. With h 178 and ky
  // 1/89, row 10 starts 20 texels below v.
  const float vt = (float(v) + float(Mul(row, h)) * ky) * w1 / H;
  const float vb = vt + float(h) * ky * w1 / H;
  float tu = u0;
  for (uint32_t c = 0; c < kMeshColumns; ++c) {
    for (uint32_t k = 0; k < 2; ++k) {
      uint32_t point = mesh + 8 * (kMeshColumns * (uint32_t(row) + k) + c);
      auto& d = rex::GuestRef<DrawVertex>(base, out + sizeof(DrawVertex) * (2 * c + k));
      d.x = rex::GuestReadF32(base, point) - off;
      d.y = rex::GuestReadF32(base, point + 4) - off;
      d.z = z0;
      d.w = w1;
      d.colour = colour;
      d.tu0 = tu;
      d.tv0 = k == 0 ? vt : vb;
    }
    tu += du;
  }
}

PPC_FUNC(SceneEffectListA) {
  if (Params(base).progress == 0) return;
  rex::Call(ctx, base, SceneEffectSetup);
  const uint32_t used = Used(base, kListA);
  for (uint32_t i = 0; i < used; ++i) {
    SceneListRecord& r = Record(base, kListA, i);
    // One speed step per call. The wrapping sum loses nothing, because the draw uses only the low
    // 16 bits of the phase.
    r.phase = Add(r.phase, r.speed);
  }
  rex::Call(ctx, base, SceneListADraw);
  const SceneEffectParams& p = Params(base);
  uint32_t work = rex::GuestRead32(base, gSceneVertexWork);
  if (!work || !rex::GuestRead32(base, gSceneListWork) || !SlotRecord(base, p.texture)) {
    LogOnce("list effect", "SceneEffectListA: texture slot {}{}; not drawn", int32_t(p.texture),
            work ? "" : " without a vertex work buffer");
    return;
  }
  rex::Call(ctx, base, DrawBindSlot, p.texture);
  for (int32_t row = 0; row < int32_t(kMeshRows) - 1; ++row) {
    rex::Call(ctx, base, SceneListADrawPrep, p.texture, row, p.srcX, p.srcY, p.srcW, p.srcH, 0xFFFFFFu, p.progress,
              work);
    // The 320 vertices make 318 triangles. The next prep overwrites the same buffer, so each strip
    // is drawn before the next row is laid out.
    rex::Call(ctx, base, DrawStrip, p.texture, work, 2 * kMeshColumns - 2, 1u);
  }
}
