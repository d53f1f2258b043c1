// The render device, the frame and the texture slot table.
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "rex/core/call_watch.h"
#include "rex/gpu/d3d.h"
#include "rex/xapi/heap.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"

namespace quarn::render2d {

// Creates the device, the slot table and the capture textures once, then brackets each frame
// between state setup and present. The device word is the shared switch: when it is 0,
// DrawFrameBegin does nothing and DrawFrameEnd only keeps the pace. DrawInit must run first, since
// it stores the table, the filter mode and the textures that the rest reads. Slot numbers become
// record addresses through a range check that returns 0 on failure and logs once per operation
// name, so a bad call repeated every frame does not flood the log.
uint32_t SlotRecord(uint8_t* base, int32_t slot, const char* operation) {
  uint32_t table = rex::GuestRead32(base, gDrawSlots);
  if (table && slot >= 0 && uint32_t(slot) < kDrawSlotCount) return table + uint32_t(slot) * sizeof(DrawTextureSlot);
  static std::mutex mutex;
  static std::set<std::string> logged;
  std::lock_guard lock(mutex);
  if (logged.insert(operation).second) {
    if (!table) {
      Log()->error("{}: there is no texture slot table; refused", operation);
    } else {
      Log()->error("{}: slot {} is outside 0-199; refused", operation, slot);
    }
  }
  return 0;
}

// The rectangle is zeroed first, so a lock that writes nothing comes back with bits 0, which
// callers test. Each successful lock needs a matching UnlockLevel0.
Locked LockLevel0(PPCContext& ctx, uint8_t* base, uint32_t texture) {
  rex::GuestStackFrame frame(ctx, sizeof(rex::gpu::D3DLockedRect));
  auto& rect = rex::GuestRef<rex::gpu::D3DLockedRect>(base, frame.addr());
  rect.pitch = 0;
  rect.bits = 0u;
  rex::Call(ctx, base, D3DTexture_LockRect, texture, 0u, frame.addr(), 0u, 0u);
  return {uint32_t(int32_t(rect.pitch)), uint32_t(rect.bits)};
}

void UnlockLevel0(PPCContext& ctx, uint8_t* base, uint32_t texture) {
  rex::Call(ctx, base, D3DTexture_UnlockRect, texture, 0u);
}

}  // namespace quarn::render2d

using namespace quarn::render2d;

namespace {

constexpr uint32_t kScreenWidth = 1280, kScreenHeight = 720;
constexpr uint32_t kHeapZeroMemory = 8;
constexpr uint32_t kPoolRenderTarget = 2, kResourceTexture = 3;
constexpr uint32_t kClearAll = 15;            // target, depth, stencil and the fourth bit of the platform's flags
constexpr uint32_t kFrameBlend = 0x01000706;  // colour over the target by source alpha; target alpha kept
constexpr uint32_t kMaxAnisotropy = 2;

// One mip level in the back buffer's format, so a resolve from the target keeps its texel format.
uint32_t RenderTexture(PPCContext& ctx, uint8_t* base, uint32_t width, uint32_t height) {
  return rex::Call(ctx, base, D3DDevice_CreateTexture, width, height, 1u, 1u, 0u, rex::gpu::kFormatBackBuffer,
                   kPoolRenderTarget, kResourceTexture);
}

}  // namespace

PPC_FUNC(DrawInit) {
  rex::Args a(ctx, base);
  uint32_t filter = a.u32(1);
  REX_WATCH_CALL();
  uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
  uint32_t slots = rex::Call(ctx, base, HeapAlloc, heap, kHeapZeroMemory, kDrawSlotCount * sizeof(DrawTextureSlot));
  // Stored even when the allocation failed: SlotRecord takes a table address of 0 as a missing
  // table and refuses every slot.
  rex::GuestWrite32(base, gDrawSlots, slots);
  rex::GuestWrite32(base, gDrawFilterMode, filter);

  auto& p = rex::GuestRef<rex::gpu::D3DPresentParameters>(base, gDrawPresentParams);
  std::memset(&p, 0, sizeof p);
  p.back_buffer_width = kScreenWidth;
  p.back_buffer_height = kScreenHeight;
  p.back_buffer_format = rex::gpu::kFormatBackBuffer;
  p.back_buffer_count = 1;
  p.swap_effect = 1;  // discard
  p.enable_auto_depth_stencil = 1;
  p.auto_depth_stencil_format = rex::gpu::kFormatDepthStencil;
  p.presentation_interval = 1;  // one present a display frame: the title's only clock
  // Cleared beforehand, so a creation that fails without writing the word still reads as no device
  // below.
  rex::GuestWrite32(base, gDrawDevice, 0);
  uint32_t hr =
      rex::Call(ctx, base, Direct3D_CreateDevice, 0u, 1u, 0u, 0u, uint32_t(gDrawPresentParams), uint32_t(gDrawDevice));
  uint32_t device = rex::GuestRead32(base, gDrawDevice);
  if (hr != rex::gpu::kOk || !device) {
    Log()->error("DrawInit: no graphics device (result {:#010x})", hr);
    // A failed result can leave a value in the word. Zeroing it keeps the frame functions from
    // using it.
    rex::GuestWrite32(base, gDrawDevice, 0);
    device = 0;
  }
  if (slots) {
    for (uint32_t s = 0; s < kDrawSlotCount; ++s) {
      auto& slot = Slot(base, slots + s * sizeof(DrawTextureSlot));
      slot.texture = 0u;
      // DrawSlotFromCapture tests the kind, so each slot gets the named empty value and does not
      // rely on the zeroed memory.
      slot.kind = kDrawSlotEmpty;
      slot.lock = 0u;
    }
  } else {
    Log()->error("DrawInit: no memory for the texture slot table");
  }
  rex::GuestWrite32(base, gDrawClearColour, 0);
  rex::GuestWrite32(base, gDrawImageBuffer, 0);
  // Shaders and textures can only be made on a device, so without one these steps are skipped and
  // the texture words are not written.
  if (device) {
    rex::Call(ctx, base, DrawCompileShaders);
    // Capturing and untiling rely on these sizes; the capture code holds its own constants for
    // them, and both places have to change together.
    rex::GuestWrite32(base, gDrawCaptureTexture, RenderTexture(ctx, base, 2048, 1024));
    rex::GuestWrite32(base, gDrawThumbTexture, RenderTexture(ctx, base, 256, 256));
  }
  // The result is 1 even without a device or a slot table; those failures show only in the log and
  // in the stored words.
  rex::Return(ctx, 1);
}

namespace {

// Without a device nothing waits for the display: hold each frame to 1/60 second instead.
void WaitForNextFrame() {
  using clock = std::chrono::steady_clock;
  // Integer division gives 16,666,666 nanoseconds a frame.
  constexpr auto kFrame = std::chrono::nanoseconds(1'000'000'000 / 60);
  static clock::time_point deadline = clock::now();
  // Stepping from the previous deadline and not from the current time keeps the average rate:
  // after a frame of 20 ms the next wait is about 3.3 ms shorter.
  deadline += kFrame;
  auto now = clock::now();
  // Less than four frames behind, about 67 ms, the sleeps return at once until the lost time is
  // made up. Beyond that the lag is dropped, so a long stall is not followed by a burst of fast
  // frames.
  if (deadline < now - 4 * kFrame) deadline = now;  // a long stall restarts the timeline
  std::this_thread::sleep_until(deadline);
}

}  // namespace

PPC_FUNC(DrawFrameBegin) {
  rex::Args a(ctx, base);
  uint32_t clear = a.u32(1);
  REX_WATCH_CALL();
  uint32_t device = Device(base);
  if (!device) return;
  // Without the clear, drawing goes on top of what the target already holds.
  if (clear) {
    rex::Call(ctx, base, D3DDevice_Clear, device, 0u, 0u, kClearAll, rex::GuestRead32(base, gDrawClearColour),
              ImageFloat(base, gDrawVertexDepth), 0u);
  }
  // These states are set again each frame, so changes made while drawing the previous one do not
  // carry over.
  rex::Call(ctx, base, D3DDevice_SetRenderState_AlphaBlendEnable, device, 1u);
  rex::Call(ctx, base, D3DDevice_SetRenderState_CullMode, device, rex::gpu::kCullNone);
  // With the viewport transform off, vertex positions are taken directly as pixels, which is how
  // DrawCaptureScaled supplies them.
  rex::Call(ctx, base, D3DDevice_SetRenderState_ViewportEnable, device, 0u);
  rex::Call(ctx, base, D3DDevice_SetRenderState_SeparateAlphaBlendEnable, device, 1u);
  rex::Call(ctx, base, D3DDevice_SetBlendState, device, 0u, kFrameBlend);
  uint32_t filter = 0;
  switch (rex::GuestRead32(base, gDrawFilterMode)) {
    case 0: filter = rex::gpu::kFilterPoint; break;
    case 1: filter = rex::gpu::kFilterLinear; break;
    case 2: filter = rex::gpu::kFilterAnisotropic; break;
    default: return;  // the sampler keeps the filter it has
  }
  // Only sampler 0 gets the chosen filter; sampler 1 keeps its own.
  rex::Call(ctx, base, D3DDevice_SetSamplerState_MagFilter, device, 0u, filter);
  rex::Call(ctx, base, D3DDevice_SetSamplerState_MinFilter, device, 0u, filter);
  if (filter == rex::gpu::kFilterAnisotropic) {
    rex::Call(ctx, base, D3DDevice_SetSamplerState_MaxAnisotropy, device, 0u, kMaxAnisotropy);
  }
}

PPC_FUNC(DrawFrameEnd) {
  REX_WATCH_CALL();
  uint32_t device = Device(base);
  if (!device) return WaitForNextFrame();
  // Both samplers are emptied before the present, so no texture stays bound between frames and
  // they can be locked or replaced.
  for (uint32_t sampler : {0u, 1u})
    rex::Call(ctx, base, D3DDevice_SetTexture, device, sampler, 0u, SamplerMask(sampler));
  // With the interval chosen in DrawInit the present follows the display, so no wait of its own is
  // needed on this path.
  rex::Call(ctx, base, D3DDevice_Present, device);
}
