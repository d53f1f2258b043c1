// The scene map view, which the picture gallery shows: a cursor over 192 cells of seen scenes and
// a zoomable, pannable view of a cell's pictures, stepped by the script's game-state command.
// Its state is the gallery's (title/screens/globals.h), which the gallery frame draws from.
#include <algorithm>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "title/scene/gallery/maps.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"
#include "title/screens/globals.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

using namespace quarn::scene;

namespace {

// Runs the gallery as a small state machine: SceneMapViewUpdate reads the mode and performs one
// step of it per call. Mode 0 moves the grid cursor, 6 and 7 lead through the fades 2 and 4 into
// the pan view 3, and 5 fades back to the grid. SceneMapViewSelect fills the incoming set of
// picture values and requests the image; when the fade ends, SceneMapViewCommit copies that set
// over the current one and flips the buffer. SceneMapViewReset must come first, since it sets the
// mode, empties the image caches and counts the seen scenes.
constexpr uint32_t kPadUp = 0x0001, kPadDown = 0x0002, kPadLeft = 0x0004, kPadRight = 0x0008;
// Each of these masks holds two buttons, and a test with & accepts either one.
constexpr uint32_t kPadConfirm = 0x1100, kPadCancel = 0x2400;
constexpr uint32_t kPadRb = 0x0200, kPadRightTrigger = 0x0800, kPadX = 0x4000, kPadY = 0x8000;
constexpr uint32_t kSeenEntries = 1200;
constexpr uint32_t kFlagLoadRequest = 1310, kFlagLeave = 1311;
constexpr uint32_t kVarRequest = 1106, kVarImage = 1107, kVarSecond = 1108;
constexpr uint32_t kMaxZoom = 1500;

rex::log::Logger* Log() { return rex::log::Get("scene"); }

uint32_t R32(uint8_t* base, const rex::GuestGlobal& g, uint32_t i = 0) {
  return rex::GuestRead32(base, g.addr + 4 * i);
}
void W32(uint8_t* base, const rex::GuestGlobal& g, uint32_t v, uint32_t i = 0) {
  rex::GuestWrite32(base, g.addr + 4 * i, v);
}
uint32_t R16(uint8_t* base, const rex::GuestGlobal& g, uint32_t i = 0) {
  return rex::GuestRead16(base, g.addr + 2 * i);
}
void W16(uint8_t* base, const rex::GuestGlobal& g, uint32_t v, uint32_t i = 0) {
  rex::GuestWrite16(base, g.addr + 2 * i, uint16_t(v));
}
void SetVar(uint8_t* base, uint32_t n, uint32_t v) { rex::GuestWrite32(base, R32(base, gScriptVars) + 4 * n, v); }

bool Seen(uint8_t* base, uint32_t entry) {
  if (entry >= kSeenEntries) return false;  // no such scene
  return rex::GuestRead8(base, R32(base, gSeenTable) + entry) != 0;
}

// The cell's list of (first word, seen-table indices..., 0xFFFF), 0 for none. A list is title
// data; the walk still stops at a length no list of 1,200 scenes reaches.
constexpr uint32_t kMaxListEntries = kSeenEntries;
uint32_t CellList(uint8_t* base, uint32_t cell) { return R32(base, gSceneGalleryCellLists, cell); }

// The window shows three rows of four cells and gGalleryTop counts rows, so top 3 with cursor 6 is
// cell 18.
uint32_t CurrentCell(uint8_t* base) { return 4 * R32(base, gGalleryTop) + R32(base, gGalleryCursor); }

// The code tells the script what to load. Callers write the image variables after this returns,
// once the flag is already up.
void Request(PPCContext& ctx, uint8_t* base, uint32_t code) {
  SetVar(base, kVarRequest, code);
  rex::Call(ctx, base, GameSetFlag, kFlagLoadRequest, 1u);
}

}  // namespace

PPC_FUNC(SceneMapViewReset) {
  W32(base, gGalleryBlink, 0);
  W16(base, gGalleryKindCurrent, kMapViewNoKind);
  W16(base, gGalleryKindIncoming, kMapViewNoKind);
  W16(base, gGalleryFlip, 0);
  // Zoom is in thousandths, so 1000 is the picture's own size, and 640, 360 is the middle of a
  // 1280 by 720 picture.
  for (auto* z : {&gGalleryZoomCurrent, &gGalleryZoomIncoming}) W32(base, *z, 1000);
  for (auto* x : {&gGalleryCentreXCurrent, &gGalleryCentreXIncoming}) W32(base, *x, 640);
  for (auto* y : {&gGalleryCentreYCurrent, &gGalleryCentreYIncoming}) W32(base, *y, 360);
  // With no image on record, the first view of kind 3 or 4 has to request a load instead of
  // reusing a buffer.
  for (auto* c : {&gSceneMapViewCacheKind3, &gSceneMapViewCacheBuffer0, &gSceneMapViewCacheBuffer1}) {
    W32(base, *c, kMapViewNoImage);
  }
  W32(base, gGalleryMode, 0);
  W32(base, gGalleryFade, 0);

  // The scroll pieces look up their texture slots in these variables: slots 0-3 go to the effect
  // table and 4-11 to the picture entries, so the two do not overlap.
  for (uint32_t k = 0; k < 4; ++k) {
    SetVar(base, 1800 + k, k);
    SetVar(base, 2407 + 20 * k, 0xFFFF);
  }
  for (uint32_t k = 0; k < 8; ++k) {
    SetVar(base, 1850 + k, 4 + k);
    SetVar(base, 2609 + 20 * k, 0xFFFF);
  }

  for (uint32_t i = 0; i < kMapViewCells; ++i) {
    uint32_t list = CellList(base, i);
    if (!list) {
      W16(base, gGalleryTotals, 0, i);
      W16(base, gGallerySeen, 0, i);
      continue;
    }
    W16(base, gGalleryFrames, rex::GuestRead16(base, list), i);
    uint32_t total = 0, seen = 0;
    // Starts after the frame word. An entry number outside the seen table still adds to the total
    // but never to the seen count. The counts are taken here once, so a scene seen later shows up
    // after the next reset.
    for (uint32_t at = list + 2; total < kMaxListEntries; at += 2) {
      uint32_t e = rex::GuestRead16(base, at);
      if (e == 0xFFFF) break;
      ++total;
      seen += Seen(base, e);
    }
    W16(base, gGalleryTotals, total, i);
    W16(base, gGallerySeen, seen, i);
  }
}

// Chooses the picture for the current cell and variant and returns 1, or returns 0 with the
// incoming values untouched when there is none. The variant counts seen scenes, while j counts
// list entries, because the picture records run parallel to the whole list. With entries seen,
// unseen, seen, variant 1 stops at j = 2 and takes the third record.
PPC_FUNC(SceneMapViewSelect) {
  uint32_t cell = CurrentCell(base);
  if (cell >= kMapViewCells) return rex::Return(ctx, 0);
  uint32_t list = CellList(base, cell);
  if (!list) return rex::Return(ctx, 0);
  uint32_t k = R32(base, gGalleryVariant);
  uint32_t count = 0, j = 0;
  bool found = false;
  for (uint32_t at = list + 2; j < kMaxListEntries; at += 2, ++j) {
    uint32_t e = rex::GuestRead16(base, at);
    if (e == 0xFFFF) break;
    if (Seen(base, e) && ++count > k) {
      found = true;
      break;
    }
  }
  if (!found) return rex::Return(ctx, 0);
  uint32_t records = R32(base, gSceneGalleryPictures, cell);
  if (!records) {
    Log()->warn("SceneMapViewSelect: cell {} has a list but no picture records; nothing chosen", cell);
    return rex::Return(ctx, 0);
  }
  auto& r = rex::GuestRef<SceneMapViewRecord>(base, records + 12 * j);
  uint32_t w = r.width, h = r.height;
  W16(base, gGalleryKindIncoming, r.kind);
  W16(base, gGalleryWidthIncoming, w);
  W16(base, gGalleryHeightIncoming, h);
  // The largest zoom at which the whole picture fits 1280 by 720. For 2048 by 1040 the two limits
  // are 625 and 692, so 625 is taken. An empty size gives 0 instead of dividing by zero.
  uint32_t fit = w && h ? std::min(1280000 / w, 720000 / h) : 0;
  W32(base, gSceneMapViewNextFitZoom, fit);
  W32(base, gSceneMapViewNextCentreX, w / 2);
  W32(base, gSceneMapViewNextCentreY, h / 2);
  uint32_t image = r.image, second = r.second;
  W32(base, gSceneMapViewNextImage, image);
  W16(base, gGalleryPoseIncoming, second);
  W16(base, gGalleryPartMaskIncoming, r.high);
  // A picture of the same size as the current one opens at the same zoom and position, so stepping
  // through variants does not move the view.
  if (w == R16(base, gGalleryWidthCurrent) && h == R16(base, gGalleryHeightCurrent)) {
    W32(base, gGalleryZoomIncoming, R32(base, gGalleryZoomCurrent));
    W32(base, gGalleryCentreXIncoming, R32(base, gGalleryCentreXCurrent));
    W32(base, gGalleryCentreYIncoming, R32(base, gGalleryCentreYCurrent));
  } else {
    W32(base, gGalleryZoomIncoming, fit);
    W32(base, gGalleryCentreXIncoming, w / 2);
    W32(base, gGalleryCentreYIncoming, h / 2);
  }

  uint32_t toggle = R16(base, gGalleryFlip);
  // The opposite of the flip, which SceneMapViewCommit toggles, so successive views alternate
  // between the two codes of a pair.
  uint32_t t = toggle == 0 ? 1 : 0;
  switch (uint32_t(r.kind)) {
    case 0:
      Request(ctx, base, 0 + t);
      SetVar(base, kVarImage, image);
      SetVar(base, kVarSecond, 0xFFFF);
      break;
    case 1:
    case 2:
      Request(ctx, base, 2 + t);
      SetVar(base, kVarImage, image);
      SetVar(base, kVarSecond, second);
      break;
    case 3:
      // Kind 3 has a single cache entry for both flip states. When the image is already there, a
      // different code is sent and the image variable is left alone.
      if (image == R32(base, gSceneMapViewCacheKind3)) {
        Request(ctx, base, 10 + t);
      } else {
        W32(base, gSceneMapViewCacheKind3, image);
        Request(ctx, base, 4 + t);
        SetVar(base, kVarImage, image);
      }
      break;
    case 4: {
      // The picture goes into the buffer the next view uses; one already there needs no load,
      // one in the other buffer only a copy.
      const auto& into = toggle == 0 ? gSceneMapViewCacheBuffer1 : gSceneMapViewCacheBuffer0;
      const auto& other = toggle == 0 ? gSceneMapViewCacheBuffer0 : gSceneMapViewCacheBuffer1;
      if (image == R32(base, into)) {
      } else if (image == R32(base, other)) {
        Request(ctx, base, toggle == 0 ? 8 : 9);
      } else {
        Request(ctx, base, toggle == 0 ? 7 : 6);
        SetVar(base, kVarImage, image);
        SetVar(base, kVarSecond, 0xFFFF);
      }
      // Recorded at the time of the request, not when the load is done. After a copy both buffers
      // are on record with the same image.
      W32(base, into, image);
      break;
    }
    default: break;
  }
  rex::Return(ctx, 1);
}

PPC_FUNC(SceneMapViewGridInput) {
  uint32_t pressed = R32(base, gPadPressedAll);
  if (pressed & kPadConfirm) {
    W32(base, gGalleryVariant, 0);
    W16(base, gGalleryWidthCurrent, 1);  // no picture has this size: the next view is fitted
    W16(base, gGalleryHeightCurrent, 1);
    W32(base, gGalleryZoomCurrent, 0);
    W32(base, gGalleryCentreXCurrent, 0);
    W32(base, gGalleryCentreYCurrent, 0);
    // When the cell offers nothing to show, the mode stays 0 and the grid keeps the input.
    if (rex::Call(ctx, base, SceneMapViewSelect).u32() == 1) {
      W32(base, gGalleryMode, 6);
      W32(base, gGalleryFade, 256);
    }
    return;
  }
  if (pressed & kPadCancel) {
    rex::Call(ctx, base, GameSetFlag, kFlagLeave, 1u);
    return;
  }
  uint32_t accel = R32(base, gPadRepeatAccel), steady = R32(base, gPadRepeatSteady);
  // Both values are limited before use, because total() turns them into an index into the cell
  // counts.
  uint32_t top = std::min(R32(base, gGalleryTop), kMapViewLastTop);
  uint32_t cursor = std::min(R32(base, gGalleryCursor), 11u);
  auto total = [&](uint32_t c) { return R16(base, gGalleryTotals, 4 * top + c); };
  // The window scrolls only when the cursor is already in its top row. Up does not test for an
  // empty cell; confirming on one has no effect, since SceneMapViewSelect returns 0 there.
  if (accel & kPadUp) {
    if (cursor > 3) {
      cursor -= 4;
    } else if (top > 0) {
      --top;
    }
  }
  if (accel & kPadDown) {
    bool moved = true;
    if (cursor < 8) {
      cursor += 4;
    } else if (top < kMapViewLastTop) {
      // Here the cursor keeps its place while the window moves on. From top 2 and cursor 9, cell
      // 17, this leads to cell 21; if that is empty, cursor 5 under top 3 is cell 17 again.
      ++top;
    } else {
      moved = false;
    }
    // Onto an empty cell: back to the cell the cursor was on (the window may have scrolled).
    if (moved && total(cursor) == 0) cursor -= 4;
  }
  // Left and right wrap within the row to the next non-empty cell; a row of empty cells leaves
  // the cursor where it was.
  if (steady & kPadLeft) {
    uint32_t c = cursor;
    // Four steps go once round the row and end on the starting cell: from cursor 4 the order is 7,
    // 6, 5, 4.
    for (int n = 0; n < 4; ++n) {
      c = c % 4 == 0 ? c + 3 : c - 1;
      if (total(c) != 0) {
        cursor = c;
        break;
      }
    }
  }
  if (steady & kPadRight) {
    uint32_t c = cursor;
    for (int n = 0; n < 4; ++n) {
      c = c % 4 == 3 ? c - 3 : c + 1;
      if (total(c) != 0) {
        cursor = c;
        break;
      }
    }
  }
  W32(base, gGalleryTop, top);
  W32(base, gGalleryCursor, cursor);
}

PPC_FUNC(SceneMapViewPanInput) {
  uint32_t pressed = R32(base, gPadPressedAll), held = R32(base, gPadHeldAll);
  if (pressed & kPadConfirm) {
    // Moves on to the cell's next seen picture. Past the last one SceneMapViewSelect returns 0,
    // and the view fades back to the grid through mode 5.
    W32(base, gGalleryVariant, R32(base, gGalleryVariant) + 1);
    uint32_t chosen = rex::Call(ctx, base, SceneMapViewSelect).u32();
    W32(base, gGalleryFade, 256);
    W32(base, gGalleryMode, chosen == 1 ? 7 : 5);
    return;
  }
  if (pressed & kPadCancel) {
    W32(base, gGalleryMode, 5);
    W32(base, gGalleryFade, 256);
    return;
  }
  // Signed and wider than the stored value, so taking 10 from a zoom below 10 goes negative and is
  // raised to the least zoom instead of wrapping round.
  int64_t zoom = R32(base, gGalleryZoomCurrent), least = R32(base, gSceneMapViewMinZoom);
  if (held & kPadX) zoom = std::max(zoom - 10, least);
  if (held & kPadY) zoom = std::min<int64_t>(zoom + 10, kMaxZoom);
  int32_t x = int32_t(R32(base, gGalleryCentreXCurrent)), y = int32_t(R32(base, gGalleryCentreYCurrent));
  if (pressed & kPadRb) {
    zoom = least;
    x = int32_t(R32(base, gSceneMapViewHomeX));
    y = int32_t(R32(base, gSceneMapViewHomeY));
  }
  if (pressed & kPadRightTrigger) zoom = 1000;
  int32_t w = int32_t(R16(base, gGalleryWidthCurrent)), h = int32_t(R16(base, gGalleryHeightCurrent));
  // The centre moves 4 pixels a call and stays on the picture, from 0 to size - 1. With a height
  // of 720, y goes from 715 to 719 and stops there.
  if (held & kPadUp) y = y <= 3 ? 0 : y - 4;
  if (held & kPadDown) y = y < h - 4 ? y + 4 : h - 1;
  if (held & kPadLeft) x = x <= 3 ? 0 : x - 4;
  if (held & kPadRight) x = x < w - 4 ? x + 4 : w - 1;
  W32(base, gGalleryZoomCurrent, uint32_t(zoom));
  W32(base, gGalleryCentreXCurrent, uint32_t(x));
  W32(base, gGalleryCentreYCurrent, uint32_t(y));
}

// Makes the chosen picture the current one. The home position is the picture's middle, while the
// centre may have been carried over from the picture before. The flip must change here, once per
// shown picture, because the next SceneMapViewSelect picks its buffer by it.
PPC_FUNC(SceneMapViewCommit) {
  W16(base, gGalleryKindCurrent, R16(base, gGalleryKindIncoming));
  W32(base, gGalleryZoomCurrent, R32(base, gGalleryZoomIncoming));
  W32(base, gSceneMapViewMinZoom, R32(base, gSceneMapViewNextFitZoom));
  W16(base, gGalleryWidthCurrent, R16(base, gGalleryWidthIncoming));
  W16(base, gGalleryHeightCurrent, R16(base, gGalleryHeightIncoming));
  W32(base, gSceneMapViewHomeX, R32(base, gSceneMapViewNextCentreX));
  W32(base, gSceneMapViewHomeY, R32(base, gSceneMapViewNextCentreY));
  W32(base, gGalleryCentreXCurrent, R32(base, gGalleryCentreXIncoming));
  W32(base, gGalleryCentreYCurrent, R32(base, gGalleryCentreYIncoming));
  W32(base, gSceneMapViewImage, R32(base, gSceneMapViewNextImage));
  W16(base, gGalleryPoseCurrent, R16(base, gGalleryPoseIncoming));
  W16(base, gGalleryPartMaskCurrent, R16(base, gGalleryPartMaskIncoming));
  W16(base, gGalleryFlip, R16(base, gGalleryFlip) ^ 1);
}

PPC_FUNC(SceneMapViewUpdate) {
  switch (R32(base, gGalleryMode)) {
    case 0: rex::Call(ctx, base, SceneMapViewGridInput); break;
    case 2:
    case 4: {
      uint32_t fade = R32(base, gGalleryFade);
      // A fade set to 256 takes 16 calls to reach 0; the test keeps the unsigned value from
      // wrapping below it.
      fade = fade > 16 ? fade - 16 : 0;
      W32(base, gGalleryFade, fade);
      if (fade == 0) {
        rex::Call(ctx, base, SceneMapViewCommit);
        W32(base, gGalleryMode, 3);
      }
      break;
    }
    case 3: rex::Call(ctx, base, SceneMapViewPanInput); break;
    case 5: {
      uint32_t fade = R32(base, gGalleryFade);
      fade = fade > 16 ? fade - 16 : 0;
      W32(base, gGalleryFade, fade);
      if (fade == 0) W32(base, gGalleryMode, 0);
      break;
    }
    // Modes 6 and 7 last for one call and leave the fade at 256, so the fade starts on the call
    // after.
    case 6: W32(base, gGalleryMode, 2); break;
    case 7: W32(base, gGalleryMode, 4); break;
    default: break;
  }
}

// Works on the incoming values, so it belongs after SceneMapViewSelect. The height is cut to a
// multiple of 16 and stored back, and the splits below rely on that.
PPC_FUNC(SceneMapViewRefresh) {
  uint32_t mask = R16(base, gGalleryPartMaskIncoming) << 16 | R16(base, gGalleryPoseIncoming);
  uint32_t h = R16(base, gGalleryHeightIncoming) & ~15u;
  W16(base, gGalleryHeightIncoming, h);
  uint32_t w = R16(base, gGalleryWidthIncoming);
  auto layer = [&](uint32_t p, uint32_t y, uint32_t height) {
    rex::Call(ctx, base, SceneMapBlit, p, 0u, y, w, height);
    rex::Call(ctx, base, SceneMapRefresh, p, mask, 0u);
    rex::Call(ctx, base, SceneMaskCompose, p);
  };
  if (h <= 1024) {
    layer(0, 0, h);
  } else if (h & 16) {
    layer(0, 0, h / 2 + 8);
    layer(1, h / 2 - 8, h / 2 + 8);
  } else {
    layer(0, 0, h / 2 + 16);
    layer(1, h / 2, h / 2);
  }
}
