// The tile map: a map file of 16-pixel cells with sub-maps, two windows of it in cell planes, and
// their incremental composition into target textures. The map file is game data: every count,
// size and offset in it is held to the file buffer, and a cell that names no tile draws empty.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "title/render2d/render2d.h"
#include "title/scene/gallery/maps.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"
#include "title/shell/globals.h"

namespace quarn::scene {
namespace {

// Turns a tile-map file in guest memory into textures. SceneMapSetHeader checks the file and fills
// the size, origin and cell-offset tables that the later steps index without checking the file
// again. SceneMapBlit copies a rectangle of the main map into a window plane and records that
// rectangle; SceneMapCopyRect, called directly or through SceneMapRefresh, lays sub-maps over it
// and so needs the record first. SceneMaskCompose then compares the window plane with the shown
// plane of the target slot and redraws just the cells that differ. SceneMaskFill names the targets
// and empties all planes, so it comes before the blit.
rex::log::Logger* Log() { return rex::log::Get("scene"); }

// One line per kind of fault, so a bad map in a loop does not flood the log.
template <typename... A>
void WarnOnce(const char* key, fmt::format_string<A...> f, A&&... args) {
  // Calls that pass the same key share one line: the first fault logged under a key silences later
  // ones, even with other arguments or another text.
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard lock(mutex);
    if (!said.insert(key).second) return;
  }
  Log()->warn(f, std::forward<A>(args)...);
}

// The file is little-endian, so its words are put together from bytes instead of read with
// GuestRead32. There is no bounds check here; the caller must know that offset + 1 lies inside the
// buffer.
uint32_t DataLe16(uint8_t* base, uint32_t offset) {
  return rex::GuestRead8(base, gSceneMapData.addr + offset) | rex::GuestRead8(base, gSceneMapData.addr + offset + 1)
                                                                  << 8;
}
uint32_t Word(uint8_t* base, uint32_t addr) { return rex::GuestRead32(base, addr); }
void SetWord(uint8_t* base, uint32_t addr, uint32_t v) { rex::GuestWrite32(base, addr, v); }

uint32_t SizeW(uint8_t* base, uint32_t m) { return Word(base, gSceneMapSizes.addr + 8 * m); }
uint32_t SizeH(uint8_t* base, uint32_t m) { return Word(base, gSceneMapSizes.addr + 8 * m + 4); }
uint32_t WindowPlane(uint32_t p) { return gSceneMapWindowCells.addr + kMapPlaneBytes * p; }
// Indexed by texture slot, not by window: it mirrors what a texture holds, so two windows aimed at
// one slot share one plane.
uint32_t ShownPlane(uint32_t t) { return gSceneMapShownCells.addr + kMapPlaneBytes * t; }
uint32_t WindowRecord(uint32_t p) { return gSceneMapWindows.addr + 16 * p; }

// The cells argument is a byte offset from the start of gSceneMapData, not a guest address.
void SetMap(uint8_t* base, uint32_t m, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t cells) {
  SetWord(base, gSceneMapSizes.addr + 8 * m, w);
  SetWord(base, gSceneMapSizes.addr + 8 * m + 4, h);
  SetWord(base, gSceneMapOrigins.addr + 8 * m, x);
  SetWord(base, gSceneMapOrigins.addr + 8 * m + 4, y);
  SetWord(base, gSceneMapCellOffsets.addr + 4 * m, cells);
}

bool WindowOk(uint32_t p, const char* who) {
  if (p < 2) return true;
  WarnOnce(who, "{}: window {} is not 0 or 1; nothing done", who, p);
  return false;
}

// The target slot of a window when it has a shown-cells plane, else nothing (logged).
bool UsableTarget(PPCContext& ctx, uint8_t* base, uint32_t p, const char* who, uint32_t* slot) {
  uint32_t t = MapTargetSlot(ctx, base, p);
  if (t < kMapTargetSlots) {
    *slot = t;
    return true;
  }
  WarnOnce(who, "{}: window {} targets texture slot {}, which is not one of 0..3; nothing done", who, p, t);
  return false;
}

// The slot table exists once the rendering layer has started.
bool HaveSlots(uint8_t* base) { return Word(base, gDrawSlots.addr) != 0; }
DrawTextureSlot& SlotRecord(uint8_t* base, uint32_t slot) {
  return rex::GuestRef<DrawTextureSlot>(base, Word(base, gDrawSlots.addr) + 36 * slot);
}

struct Sheet {
  uint32_t slot = 0, texels = 0, pitch = 0;
  int32_t width = 0, height = 0;  // allocated texels
};

}  // namespace

uint32_t MapTargetSlot(PPCContext& ctx, uint8_t* base, uint32_t window) {
  uint32_t mask = Word(base, gSceneMapTargetMasks.addr + 4 * window);
  uint32_t vars = Word(base, gScriptVars.addr);
  if (!vars) return ~0u;  // before the game state exists no slot is named
  // The script variable holds the slot, so a script can redirect a window without a new mask: mask
  // index 2 reads variable 1801.
  return Word(base, vars + 4 * (1799 + rex::Call(ctx, base, SceneMaskToIndex, mask).u32()));
}

}  // namespace quarn::scene

using namespace quarn::scene;

PPC_FUNC(SceneMapSetHeader) {
  rex::Args a(ctx, base);
  uint32_t sheetA = a.u32(1), sheetB = a.u32(2);
  SetWord(base, gSceneMapSheets.addr, sheetA);
  SetWord(base, gSceneMapSheets.addr + 4, sheetB);

  uint32_t w0 = DataLe16(base, 0), h0 = DataLe16(base, 2);
  // Up to 4 + 2 * 65535 * 65535, which does not fit 32 bits.
  uint64_t cells_end = 4 + 2 * uint64_t(w0) * h0;
  uint32_t o = uint32_t(std::min<uint64_t>(cells_end, kMapDataBytes));
  // The 2 extra bytes are the sub-map count that follows the cells. A 200 x 160 map ends at 64004
  // and fits; 256 x 128 would end at 65540 and is refused.
  if (cells_end + 2 > kMapDataBytes) {
    WarnOnce("header", "SceneMapSetHeader: a main map of {} x {} cells does not fit the map buffer; map left empty", w0,
             h0);
    w0 = h0 = 0;
    // Puts the count word out of reach, so n becomes 0 and the loop below empties each sub-map
    // too.
    o = kMapDataBytes;
  }
  SetMap(base, 0, 0, 0, w0, h0, 4);
  uint32_t n = o + 2 <= kMapDataBytes ? DataLe16(base, o) : 0;
  // Offset words that fit behind the count; holding n to this keeps the read at o + 2 * j inside
  // the buffer.
  uint32_t room = o + 2 <= kMapDataBytes ? (kMapDataBytes - o - 2) / 2 : 0;
  if (n > kMapMaxMaps - 1 || n > room) {
    uint32_t kept = std::min(kMapMaxMaps - 1, room);
    WarnOnce("count", "SceneMapSetHeader: {} sub-maps named, {} kept", n, kept);
    n = kept;
  }
  for (uint32_t j = 1; j < kMapMaxMaps; ++j) {
    uint32_t k = j <= n ? DataLe16(base, o + 2 * j) : 0;
    // Offsets in the file count 4-byte units: a word of 5000 puts the sub-map's x, y, width and
    // height at byte 20000 and its cells at 20008. A 16-bit word can reach 262140, hence the check
    // before the record is read.
    uint32_t at = 4 * k;
    if (j > n) {
      SetMap(base, j, 0, 0, 0, 0, 0);  // a sub-map of an earlier file is not laid over this one
      continue;
    }
    if (at + 8 > kMapDataBytes) {
      WarnOnce("submap", "SceneMapSetHeader: sub-map {} lies outside the map buffer; left empty", j);
      SetMap(base, j, 0, 0, 0, 0, 0);
      continue;
    }
    uint32_t w = DataLe16(base, at + 4), h = DataLe16(base, at + 6);
    // Widened to 64 bits because 2 * 65535 * 65535 would wrap in 32 bits and could pass the test.
    if (at + 8 + 2 * uint64_t(w) * h > kMapDataBytes) {
      WarnOnce("submap", "SceneMapSetHeader: sub-map {} lies outside the map buffer; left empty", j);
      SetMap(base, j, 0, 0, 0, 0, 0);
      continue;
    }
    SetMap(base, j, DataLe16(base, at), DataLe16(base, at + 2), w, h, at + 8);
  }
  SetWord(base, gSceneMapCount.addr, n);
}

PPC_FUNC(SceneMaskFill) {
  rex::Args a(ctx, base);
  uint32_t mask0 = a.u32(1), mask1 = a.u32(2);
  SetWord(base, gSceneMapTargetMasks.addr, mask0);
  SetWord(base, gSceneMapTargetMasks.addr + 4, mask1);
  uint32_t t0 = 0, t1 = 0;
  // The targets are looked up from the masks just stored, so those writes must come first.
  bool ok0 = UsableTarget(ctx, base, 0, "SceneMaskFill", &t0), ok1 = UsableTarget(ctx, base, 1, "SceneMaskFill", &t1);
  // Every window cell and every shown cell empty: planes and textures agree again.
  std::memset(rex::GuestHost(base, gSceneMapShownCells.addr), 0xFF, 4 * kMapPlaneBytes + 2 * kMapPlaneBytes);
  // 2048 x 1024 is the full plane of 128 x 64 cells at 16 pixels each.
  if (ok0) rex::Call(ctx, base, DrawSlotFill, t0, 0u, 0u, 2048u, 1024u, 0u, 0u, 0u, 0u);
  if (ok1 && (!ok0 || t1 != t0)) rex::Call(ctx, base, DrawSlotFill, t1, 0u, 0u, 2048u, 1024u, 0u, 0u, 0u, 0u);
}

// Position and size arrive in pixels and are cut down to whole cells: x = 100 starts at column 6.
// A size below 16 pixels, zero included, means the whole map, up to the plane's limits.
PPC_FUNC(SceneMapBlit) {
  rex::Args a(ctx, base);
  uint32_t p = a.u32(1), x = a.u32(2), y = a.u32(3), width = a.u32(4), height = a.u32(5);
  if (!WindowOk(p, "SceneMapBlit")) return;
  uint32_t w0 = SizeW(base, 0), h0 = SizeH(base, 0);
  uint32_t cx = x >> 4, cy = y >> 4, cw = width >> 4, ch = height >> 4;
  if (cw == 0) cw = w0;
  if (ch == 0) ch = h0;
  cw = std::min(cw, kMapPlaneColumns);
  ch = std::min(ch, kMapPlaneRows);
  if (cx > w0 || cy > h0) {
    WarnOnce("blit", "SceneMapBlit: window at cell ({}, {}) lies outside the {} x {} map; it shows nothing", cx, cy, w0,
             h0);
  }
  // The comparison guards the unsigned subtraction, which would wrap for a window past the edge.
  // With a map 100 wide, cx = 90 and cw = 40 leave 10 columns.
  cw = cx < w0 ? std::min(cw, w0 - cx) : 0;
  ch = cy < h0 ? std::min(ch, h0 - cy) : 0;
  uint32_t cells = Word(base, gSceneMapCellOffsets.addr);
  for (uint32_t r = 0; r < ch; ++r) {
    uint32_t from = gSceneMapData.addr + cells + 2 * ((cy + r) * w0 + cx);
    // Cells are copied as raw bytes and keep the file's byte order, which SceneMaskCompose relies
    // on when it reads them bytewise. Plane cells outside the copied rectangle keep their former
    // contents.
    std::memcpy(rex::GuestHost(base, WindowPlane(p) + 256 * r), rex::GuestHost(base, from), 2 * cw);
  }
  uint32_t rec = WindowRecord(p);
  // Stores the clipped rectangle in cells; SceneMapCopyRect clips sub-maps against it.
  SetWord(base, rec, cx);
  SetWord(base, rec + 4, cy);
  SetWord(base, rec + 8, cw);
  SetWord(base, rec + 12, ch);
  uint32_t t = 0;
  if (UsableTarget(ctx, base, p, "SceneMapBlit", &t) && HaveSlots(base)) {
    auto& s = SlotRecord(base, t);
    s.image_width = int32_t(16 * cw);
    s.image_height = int32_t(16 * ch);
  }
}

PPC_FUNC(SceneMapCopyRect) {
  rex::Args a(ctx, base);
  uint32_t p = a.u32(1), j = a.u32(2);
  if (!WindowOk(p, "SceneMapCopyRect")) return;
  if (j == 0 || j >= kMapMaxMaps) {
    WarnOnce("copyrect", "SceneMapCopyRect: sub-map {} is not one of 1..99; nothing laid", j);
    return;
  }
  uint32_t X = Word(base, gSceneMapOrigins.addr + 8 * j), Y = Word(base, gSceneMapOrigins.addr + 8 * j + 4);
  uint32_t wj = SizeW(base, j), hj = SizeH(base, j);
  uint32_t rec = WindowRecord(p);
  uint32_t cx = Word(base, rec), cy = Word(base, rec + 4), cw = Word(base, rec + 8), ch = Word(base, rec + 12);
  // Half-open overlap test: rectangles that merely touch at an edge do not meet.
  if (!(X + wj > cx && Y + hj > cy && X < cx + cw && Y < cy + ch)) return;
  uint32_t dx = 0, dy = 0, xs = X, ys = Y, ws = wj, hs = hj;
  // Cuts off what lies left of the window. With cx = 10, a sub-map at X = 6 of width 8 skips dx =
  // 4 source columns and lays 4 at column 10.
  if (X < cx) dx = cx - X, xs = cx, ws = wj - dx;
  if (Y < cy) dy = cy - Y, ys = cy, hs = hj - dy;
  if (xs + ws > cx + cw) ws = cx + cw - xs;
  if (ys + hs > cy + ch) hs = cy + ch - ys;
  // An empty sub-map or window can pass the overlap test when its origin lies inside the other; it
  // ends here.
  if (ws == 0 || hs == 0) return;
  const uint8_t* src =
      rex::GuestHost(base, gSceneMapData.addr + Word(base, gSceneMapCellOffsets.addr + 4 * j)) + 2 * (dx + dy * wj);
  uint8_t* dst = rex::GuestHost(base, WindowPlane(p)) + 256 * (ys - cy) + 2 * (xs - cx);
  for (uint32_t r = 0; r < hs; ++r, src += 2 * wj, dst += 256) {
    for (uint32_t c = 0; c < ws; ++c) {
      // A cell with 0xFF in either byte is transparent and leaves the cell below in place.
      if (src[2 * c] != 0xFF && src[2 * c + 1] != 0xFF) {
        dst[2 * c] = src[2 * c];
        dst[2 * c + 1] = src[2 * c + 1];
      }
    }
  }
}

PPC_FUNC(SceneMapRefresh) {
  rex::Args a(ctx, base);
  uint32_t p = a.u32(1), maskA = a.u32(2), maskB = a.u32(3);
  if (!WindowOk(p, "SceneMapRefresh")) return;
  // Bit b stands for sub-map b + 1: maskA covers 1..32, maskB 33..64. They are laid in rising
  // order, so the higher number wins where two overlap.
  uint64_t flags = uint64_t(maskB) << 32 | maskA;
  for (uint32_t b = 0; b < 64; ++b) {
    if (flags >> b & 1) rex::Call(ctx, base, SceneMapCopyRect, p, b + 1);
  }
}

PPC_FUNC(SceneMaskCompose) {
  rex::Args a(ctx, base);
  uint32_t p = a.u32(1);
  if (!WindowOk(p, "SceneMaskCompose")) return;
  uint32_t t = 0;
  if (!UsableTarget(ctx, base, p, "SceneMaskCompose", &t) || !HaveSlots(base)) return;
  Sheet sheets[2];
  for (uint32_t i = 0; i < 2; ++i) sheets[i].slot = Word(base, gSceneMapSheets.addr + 4 * i);
  if (sheets[0].slot == t || sheets[1].slot == t) {
    WarnOnce("compose-same", "SceneMaskCompose: texture slot {} is both a tile sheet and the target; nothing composed",
             t);
    return;
  }
  auto& target = SlotRecord(base, t);
  // The loop below writes the whole 2048 x 1024 area without further bounds checks, so a smaller
  // or non-32-bit texture must stop here.
  if (target.kind != kDrawSlot32 || target.alloc_width < 2048 || target.alloc_height < 1024) {
    WarnOnce("compose-target",
             "SceneMaskCompose: target slot {} holds no 32-bit texture of 2048 x 1024; nothing composed", t);
    return;
  }

  rex::GuestStackFrame frame(ctx, 16);
  uint32_t pitchOut = frame.addr();
  auto lock = [&](uint32_t slot, uint32_t* pitch) {
    // Cleared first, so a lock that writes no pitch yields 0 and not a stale value from the
    // previous lock.
    rex::GuestWrite32(base, pitchOut, 0);
    uint32_t texels = rex::Call(ctx, base, DrawSlotLock, slot, pitchOut).u32();
    *pitch = rex::GuestRead32(base, pitchOut);
    return texels;
  };
  for (uint32_t i = 0; i < 2; ++i) {
    Sheet& s = sheets[i];
    if (i == 1 && s.slot == sheets[0].slot) {
      s = sheets[0];  // one texture for both sheets: the second lock would not give the pitch again
      break;
    }
    // The range test must stand first, since it keeps SlotRecord from indexing with a bad slot. A
    // skipped sheet keeps texels at 0, which the fit test below reads as no tile.
    if (s.slot >= 200 || SlotRecord(base, s.slot).kind != kDrawSlot32) continue;  // its tiles draw empty
    s.texels = lock(s.slot, &s.pitch);
    s.width = SlotRecord(base, s.slot).alloc_width;
    s.height = SlotRecord(base, s.slot).alloc_height;
  }
  uint32_t pt = 0;
  uint32_t tt = lock(t, &pt);
  // A row of 2048 texels takes 8192 bytes; a smaller pitch would make neighbouring rows overlap.
  if (tt != 0 && pt >= 4 * 2048) {
    uint8_t* tex = rex::GuestHost(base, tt);
    const uint8_t* plane = rex::GuestHost(base, WindowPlane(p));
    uint8_t* shown = rex::GuestHost(base, ShownPlane(t));
    for (uint32_t r = 0; r < kMapPlaneRows; ++r) {
      for (uint32_t c = 0; c < kMapPlaneColumns; ++c) {
        uint32_t at = 256 * r + 2 * c;
        uint8_t b0 = plane[at], b1 = plane[at + 1];
        if (b0 == shown[at] && b1 == shown[at + 1]) continue;
        // One cell is 16 rows down and 64 bytes across, 16 texels of 4 bytes.
        uint8_t* dst = tex + 16 * r * pt + 64 * c;
        const Sheet* s = nullptr;
        uint32_t row = 0;
        if (!(b0 == 0xFF && b1 == 0xFF)) {
          // The first byte is the tile's column, the second its row, with 64 and up meaning sheet
          // B. Cell (3, 66) is sheet B, row 2, column 3: texel (48, 32).
          s = b1 < 64 ? &sheets[0] : &sheets[1];
          row = b1 < 64 ? b1 : b1 - 64u;
          bool fits = s->texels != 0 && b0 != 0xFF && b1 != 0xFF && 16u * (b0 + 1u) <= uint32_t(s->width) &&
                      16 * (row + 1) <= uint32_t(s->height);
          if (!fits) {
            WarnOnce("compose-cell", "SceneMaskCompose: cell ({}, {}) names no tile of its sheet; drawn empty", b0, b1);
            s = nullptr;
            b0 = b1 = 0xFF;
          }
        }
        // Records what is drawn, not what was asked for: a cell without a tile is entered as
        // empty.
        shown[at] = b0;
        shown[at + 1] = b1;
        for (uint32_t y = 0; y < 16; ++y) {
          if (s) {
            std::memcpy(dst + y * pt, rex::GuestHost(base, s->texels) + 64 * b0 + (16 * row + y) * s->pitch, 64);
          } else {
            std::memset(dst + y * pt, 0, 64);
          }
        }
      }
    }
  } else {
    WarnOnce("compose-lock", "SceneMaskCompose: target slot {} could not be locked; nothing composed", t);
  }
  rex::Call(ctx, base, DrawSlotUnlock, t);
  // When both sheets share a slot, sheets[1] is a copy with the same texels, so the slot
  // comparison prevents a second unlock.
  if (sheets[1].texels && sheets[1].slot != sheets[0].slot) rex::Call(ctx, base, DrawSlotUnlock, sheets[1].slot);
  if (sheets[0].texels) rex::Call(ctx, base, DrawSlotUnlock, sheets[0].slot);
}
