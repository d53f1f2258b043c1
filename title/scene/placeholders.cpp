// Stand-ins until the scene layers are built.
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/xapi/heap.h"
#include "title/common/placeholder.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"

using quarn::shell::PlaceholderReached;

// Of the scene's start-up, only its work buffer for now: the rendering layer's warp grid draws
// from it.
PPC_FUNC(SceneInit) {
  PlaceholderReached("scene", "SceneInit", ctx, base);
  if (rex::GuestRead32(base, gSceneBuffers)) return;
  constexpr uint32_t kHeapZeroMemory = 8;
  uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
  rex::GuestWrite32(base, gSceneBuffers, rex::Call(ctx, base, HeapAlloc, heap, kHeapZeroMemory, kSceneWorkBufferBytes));
}

PPC_FUNC(SceneFrame) { PlaceholderReached("scene", "SceneFrame", ctx, base); }
