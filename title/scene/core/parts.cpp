// Multi-part textures: the part tables of slots 4..11, set from a part-list file or copied from
// another slot, and the quads of the parts that a pose, frames, mask and selector choose.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rex/core/log.h"
#include "title/render2d/globals.h"
#include "title/scene/core/core.h"

using namespace quarn::scene;

namespace {

// Record t of a table of 110 parts a texture.
uint32_t TagAddr(uint32_t t, uint32_t i) { return gScenePartTags + 4 * (kPartsMax * t + i); }
// Eight bytes a part: x then y as floats, in pixels.
uint32_t OriginAddr(uint32_t t, uint32_t i) { return gScenePartOrigins + 8 * (kPartsMax * t + i); }
// Eight bytes a part: columns then rows as whole numbers, counted in cells.
uint32_t SizeAddr(uint32_t t, uint32_t i) { return gScenePartSizes + 8 * (kPartsMax * t + i); }
// Each part owns a full square of kPartSideMax by kPartSideMax cells, however few it uses, with u
// and v as two floats in each. A row or column at or past that side would land in another row or
// part.
uint32_t CellOffset(uint32_t i, uint32_t r, uint32_t c) { return ((kPartSideMax * i + r) * kPartSideMax + c) * 8; }
uint32_t CellBlock(uint8_t* base, uint32_t t) { return rex::GuestRead32(base, gScenePartMeshBlocks + 4 * t); }

// The table index of a multi-part slot, or -1 (logged) for any other slot.
int32_t TableOf(int32_t slot, const char* who) {
  // A slot below 4 wraps to a huge unsigned value, so one comparison rejects both ends: slot 4
  // gives 0, slot 11 gives 7 and slot 3 gives 0xFFFFFFFF.
  uint32_t t = uint32_t(slot) - kPartsFirstSlot;
  if (t < kPartsTextures) return int32_t(t);
  LogOnce(std::string(who) + "-slot", "{}: texture slot {} has no part table (4 to 11); ignored", who, slot);
  return -1;
}

// Null until the slot table exists. The slot number itself is not checked here, so callers pass it
// through TableOf first.
const DrawTextureSlot* SlotRecord(uint8_t* base, int32_t slot) {
  uint32_t slots = rex::GuestRead32(base, gDrawSlots);
  if (!slots) return nullptr;
  return &rex::GuestRef<DrawTextureSlot>(base, slots + 36 * uint32_t(slot));
}

// Only the count is cleared. Old tags, sizes and cells stay in memory, but ScenePartsDraw and
// ScenePartsSetMesh stop at the count and do not reach them.
void ClearTable(uint8_t* base, uint32_t t) { rex::GuestWrite32(base, gScenePartCounts + 4 * t, 0); }

}  // namespace

// The file is game data: a list that does not fit its buffer or the tables is refused whole, and
// the texture then shows no parts.
PPC_FUNC(ScenePartsSet) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t list = a.u32(2);
  int32_t t = TableOf(slot, "ScenePartsSet");
  if (t < 0) return;
  uint32_t buffer = rex::GuestRead32(base, gDrawImageBuffer);
  // The unsigned difference also rejects an address below the buffer, which wraps to a large
  // number.
  if (!buffer || list - buffer >= kDrawImageBlockBytes) {
    LogOnce("ScenePartsSet-buffer", "ScenePartsSet: a part list at {:#x} lies outside the image read buffer; refused",
            list);
    return ClearTable(base, uint32_t(t));
  }
  PartList parts;
  std::string why;
  const uint8_t* data = rex::GuestHost(base, list);
  // The size given is what remains of the buffer after the list's address, not the length of the
  // file. Parsing finishes before the tables are filled, so a refused list cannot leave a mixture
  // of old and new parts.
  if (!ReadPartList(data, buffer + kDrawImageBlockBytes - list, parts, &why)) {
    rex::log::Get("scene")->warn("ScenePartsSet: the part list for slot {} is refused: {}", slot, why);
    return ClearTable(base, uint32_t(t));
  }
  uint32_t n = uint32_t(parts.parts.size());
  rex::GuestWrite32(base, gScenePartCounts + 4 * t, n);
  rex::GuestWriteF32(base, gScenePartPivots + 8 * t, float(parts.pivot_x));
  rex::GuestWriteF32(base, gScenePartPivots + 8 * t + 4, float(parts.pivot_y));
  if (n == 0) return;
  uint32_t block = CellBlock(base, uint32_t(t));
  const DrawTextureSlot* s = SlotRecord(base, slot);
  // The count was already stored above, so it has to be taken back when there is no room for cells
  // or no texture size to divide by.
  if (!block || !s) return ClearTable(base, uint32_t(t));
  // The size is divided into the stored coordinates here, once, so the slot's texture must be in
  // place before its part list is set.
  const float w = s->alloc_width_f, h = s->alloc_height_f;
  const float size = GuestFloat(base, gSceneConstCellSize), step = GuestFloat(base, gSceneConstCellStep);
  const float first = GuestFloat(base, gDrawConstUnit), empty = GuestFloat(base, gSceneConstEmptyCell);
  for (uint32_t i = 0; i < n; ++i) {
    const PartRecord& p = parts.parts[i];
    rex::GuestWrite32(base, TagAddr(t, i), p.tag);
    // Cell units become pixels: with cells of 16, column 3 starts at x 48.
    rex::GuestWriteF32(base, OriginAddr(t, i), float(p.column) * size);
    rex::GuestWriteF32(base, OriginAddr(t, i) + 4, float(p.row) * size);
    rex::GuestWrite32(base, SizeAddr(t, i), p.columns);
    rex::GuestWrite32(base, SizeAddr(t, i) + 4, p.rows);
    // The file packs its pairs row by row with no gaps, so this pointer simply runs on, while the
    // table's rows sit kPartSideMax cells apart.
    const uint8_t* pair = data + p.cells;
    for (uint32_t r = 0; r < p.rows; ++r) {
      for (uint32_t c = 0; c < p.columns; ++c, pair += 2) {
        float u = empty, v = empty;
        // Only 255 in both bytes marks a hole; 255 in one of them is still a coordinate. A hole is
        // stored as the empty constant, which the drawing code compares against.
        if (pair[0] != 255 || pair[1] != 255) {
          // Sheet cells are 18 texels apart because of their borders, and the added constant moves
          // past the first border. Sheet column 2 gives 36 plus that constant, divided by the
          // texture width.
          u = std::fma(float(pair[0]), step, first) / w;
          v = std::fma(float(pair[1]), step, first) / h;
        }
        uint32_t cell = block + CellOffset(i, r, c);
        rex::GuestWriteF32(base, cell, u);
        rex::GuestWriteF32(base, cell + 4, v);
      }
    }
  }
}

// Only the used cells move: the destination keeps whatever lies outside the source's parts.
PPC_FUNC(ScenePartsSetMesh) {
  rex::Args a(ctx, base);
  // The first argument is the source and the second the destination.
  int32_t s = TableOf(a.s32(1), "ScenePartsSetMesh"), d = TableOf(a.s32(2), "ScenePartsSetMesh");
  if (s < 0 || d < 0) return;
  uint32_t count = rex::GuestRead32(base, gScenePartCounts + 4 * s);
  rex::GuestWrite32(base, gScenePartCounts + 4 * d, count);
  // One 64-bit copy moves both pivot floats; sizes and origins below are copied in pairs the same
  // way.
  rex::GuestWrite64(base, gScenePartPivots + 8 * d, rex::GuestRead64(base, gScenePartPivots + 8 * s));
  uint32_t from = CellBlock(base, uint32_t(s)), to = CellBlock(base, uint32_t(d));
  if (count > kPartsMax) count = kPartsMax;  // only ScenePartsSet writes counts, and it keeps this
  if (!from || !to) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t cols = rex::GuestRead32(base, SizeAddr(s, i)), rows = rex::GuestRead32(base, SizeAddr(s, i) + 4);
    rex::GuestWrite64(base, SizeAddr(d, i), rex::GuestRead64(base, SizeAddr(s, i)));
    rex::GuestWrite32(base, TagAddr(d, i), rex::GuestRead32(base, TagAddr(s, i)));
    rex::GuestWrite64(base, OriginAddr(d, i), rex::GuestRead64(base, OriginAddr(s, i)));
    // With a shared block the cells are already in place.
    if (from == to) continue;
    // The limits keep a row's copy inside its own part's grid.
    cols = std::min(cols, kPartSideMax);
    rows = std::min(rows, kPartSideMax);
    for (uint32_t r = 0; r < rows; ++r) {
      // Copied a row at a time because the used cells are not contiguous: a part 3 columns wide
      // moves 24 bytes and then skips to the next grid row.
      uint32_t at = CellOffset(i, r, 0);
      std::memmove(rex::GuestHost(base, to + at), rex::GuestHost(base, from + at), 8 * cols);
    }
  }
}

// Builds quads and submits nothing: the vertices end up in the work buffer and their counts in the
// two globals, for the caller to use. Parts are added in list order.
PPC_FUNC(ScenePartsDraw) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t mask = a.u32(2), pose = a.u32(3), timed = a.u32(4), talk = a.u32(5), selector = a.u32(6);
  uint32_t colour = a.u32(7);
  // Cleared before the slot is checked, so a bad slot leaves an empty batch and not the previous
  // texture's quads.
  rex::GuestWrite32(base, gSceneVertexCount, 0);
  rex::GuestWrite32(base, gSceneQuadCount, 0);
  int32_t t = TableOf(slot, "ScenePartsDraw");
  if (t < 0) return;
  uint32_t count = rex::GuestRead32(base, gScenePartCounts + 4 * t);
  for (uint32_t i = 0; i < count && i < kPartsMax; ++i) {
    uint32_t w = rex::GuestRead32(base, TagAddr(uint32_t(t), i));
    int32_t mode = -1;
    // The tag's top digit says what it is matched against, and a tag of 1 is drawn in any pose.
    // With pose 5 and timed 2, the tags 0x20000005 and 0x30000502 match.
    if (w == 0x20000000 + pose || w == 0x30000000 + pose * 256 + timed || w == 1) {
      mode = 0;
    } else if (w == 0x40000000 + pose * 256 + talk) {
      // Talk parts are matched by pose and talk frame together: pose 5 with talk 3 needs tag
      // 0x40000503.
      mode = 1;
    } else if ((w >> 28) == 1) {
      // The low byte is a mask bit counted from 1, whatever the pose: tag 0x10000003 is drawn when
      // the mask has 0x4 set.
      uint32_t k = w & 0xFF;
      // Only 32 mask bits exist: a low byte of 0 or above 32 names none of them.
      if (k >= 1 && k <= 32 && (mask >> (k - 1) & 1)) mode = 0;
    } else if (selector != 0 && w == 0x50000000 + selector) {
      // Bits 20 to 27 of the selector choose the mode: 0x00B00001 gives 1 and 0x00900001 gives 0.
      // A selector of 0 never gets here, so it picks no part.
      mode = (selector & 0x0FF00000) >= 0x00A00000 ? 1 : 0;
    }
    if (mode >= 0) rex::Call(ctx, base, ScenePartsDrawPart, slot, i, colour, uint32_t(mode));
  }
}

// Appends one part to the batch at the current counts. A direct caller must clear both counts to
// begin a new batch, as ScenePartsDraw does.
PPC_FUNC(ScenePartsDrawPart) {
  rex::Args a(ctx, base);
  int32_t slot = a.s32(1);
  uint32_t i = a.u32(2), colour = a.u32(3), mode = a.u32(4);
  int32_t t = TableOf(slot, "ScenePartsDrawPart");
  if (t < 0 || i >= kPartsMax) return;
  uint32_t block = CellBlock(base, uint32_t(t)), work = rex::GuestRead32(base, gSceneVertexWork);
  uint32_t modes = rex::GuestRead32(base, gScenePartByteTable);
  const DrawTextureSlot* s = SlotRecord(base, slot);
  if (!block || !work || !modes || !s) return;
  const float size = GuestFloat(base, gSceneConstCellSize), empty = GuestFloat(base, gSceneConstEmptyCell);
  const float z = GuestFloat(base, gDrawConstDepth), wv = GuestFloat(base, gDrawConstUnit);
  // The span of one cell's 16 picture texels without its border: in a texture 512 wide, du is
  // 0.03125.
  const float du = size / float(s->alloc_width_f), dv = size / float(s->alloc_height_f);
  const float ox0 = GuestFloat(base, OriginAddr(uint32_t(t), i)),
              oy0 = GuestFloat(base, OriginAddr(uint32_t(t), i) + 4);
  int32_t cols = int32_t(rex::GuestRead32(base, SizeAddr(uint32_t(t), i)));
  int32_t rows = int32_t(rex::GuestRead32(base, SizeAddr(uint32_t(t), i) + 4));
  cols = std::min(cols, int32_t(kPartSideMax));
  rows = std::min(rows, int32_t(kPartSideMax));
  uint32_t q = rex::GuestRead32(base, gSceneVertexCount);
  uint32_t quads = rex::GuestRead32(base, gSceneQuadCount);
  // Both offsets start from the depth constant, so a change to it would move the parts as well as
  // alter their depth.
  float oy = z;
  for (int32_t r = 0; r < rows; ++r) {
    float ox = z;
    for (int32_t c = 0; c < cols; ++c) {
      uint32_t cell = block + CellOffset(i, uint32_t(r), uint32_t(c));
      float u = rex::GuestReadF32(base, cell), v = rex::GuestReadF32(base, cell + 4);
      // Exact comparison works because ScenePartsSet stored this same constant, and real cells
      // have no negative coordinates.
      if (u != empty && v != empty) {
        // Tested before each quad is written, so the buffer cannot overrun. The quads already
        // built are kept, which is why the local counts are stored before returning.
        if (q / 4 >= kSceneWorkQuads) {
          LogOnce("ScenePartsDrawPart-full",
                  "ScenePartsDrawPart: more than {} quads; the rest of slot {}'s parts are left out", kSceneWorkQuads,
                  slot);
          rex::GuestWrite32(base, gSceneVertexCount, q);
          rex::GuestWrite32(base, gSceneQuadCount, quads);
          return;
        }
        const float x0 = ox0 + ox, y0 = oy0 + oy, x1 = x0 + size, y1 = y0 + size;
        const float ur = u + du, vb = v + dv;
        // The order is the left edge from y0 to y1, then the right edge, so the four vertices run
        // as a strip.
        const float corners[4][4] = {{x0, y0, u, v}, {x0, y1, u, vb}, {x1, y0, ur, v}, {x1, y1, ur, vb}};
        for (uint32_t k = 0; k < 4; ++k) {
          // Only the fields set here are written; the rest of the 36-byte vertex keeps its earlier
          // contents.
          auto& vx = rex::GuestRef<DrawVertex>(base, work + 36 * (q + k));
          vx.x = corners[k][0];
          vx.y = corners[k][1];
          vx.z = z;
          vx.w = wv;
          vx.colour = colour;
          vx.tu0 = corners[k][2];
          vx.tv0 = corners[k][3];
        }
        // One mode byte a quad, indexed by the quad's first vertex: the third quad of a batch uses
        // byte 8, and the three bytes after it are not written.
        rex::GuestWrite8(base, modes + q, uint8_t(mode));
        q += 4;
        ++quads;
      }
      // Also done for an empty cell, so a hole keeps its width and the cells after it stay in
      // place.
      ox += size;
    }
    oy += size;
  }
  rex::GuestWrite32(base, gSceneVertexCount, q);
  rex::GuestWrite32(base, gSceneQuadCount, quads);
}
