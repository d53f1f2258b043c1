// Stand-ins until the 2D rendering layer is built: the device is made, and each frame is
// cleared and presented, so the frame loop runs at the present's pace on a black screen.
#include <chrono>
#include <cstring>
#include <thread>

#include "rex/core/call.h"
#include "rex/core/log.h"
#include "rex/gpu/d3d.h"
#include "title/render2d/render2d.h"
#include "title/common/placeholder.h"

using quarn::shell::PlaceholderReached;

namespace {

constexpr uint32_t kScreenWidth = 1280, kScreenHeight = 720;
constexpr uint32_t kAdapterDefault = 0, kDeviceTypeHal = 1;

uint32_t Device(uint8_t* base) { return rex::GuestRead32(base, gDrawDevice); }

// Without a device nothing waits for the display: hold each frame to 1/60 second instead.
void WaitForNextFrame() {
  using clock = std::chrono::steady_clock;
  constexpr auto kFrame = std::chrono::nanoseconds(1'000'000'000 / 60);
  static clock::time_point deadline = clock::now();
  deadline += kFrame;
  auto now = clock::now();
  if (deadline < now - 4 * kFrame) deadline = now;  // a long stall restarts the timeline
  std::this_thread::sleep_until(deadline);
}

}  // namespace

PPC_FUNC(DrawInit) {
  PlaceholderReached("render2d", "DrawInit", ctx, base);
  rex::GuestStackFrame frame(ctx, sizeof(rex::gpu::D3DPresentParameters) + 8);
  uint32_t paramsAddr = frame.addr();
  uint32_t deviceOut = frame.addr() + sizeof(rex::gpu::D3DPresentParameters);
  auto& p = rex::GuestRef<rex::gpu::D3DPresentParameters>(base, paramsAddr);
  std::memset(&p, 0, sizeof p);
  p.back_buffer_width = kScreenWidth;
  p.back_buffer_height = kScreenHeight;
  p.back_buffer_format = rex::gpu::kFormatBackBuffer;
  p.back_buffer_count = 1;
  p.swap_effect = 1;  // discard
  p.enable_auto_depth_stencil = 1;
  p.auto_depth_stencil_format = rex::gpu::kFormatDepthStencil;
  p.presentation_interval = 1;  // one present a display frame: the title's only clock
  rex::GuestWrite32(base, deviceOut, 0);
  uint32_t hr = rex::Call(ctx, base, Direct3D_CreateDevice, kAdapterDefault, kDeviceTypeHal, 0u, 0u, paramsAddr,
                          deviceOut);
  uint32_t device = hr == rex::gpu::kOk ? rex::GuestRead32(base, deviceOut) : 0;
  if (!device) rex::log::Get("render2d")->error("DrawInit: no graphics device (result {:#010x})", hr);
  rex::GuestWrite32(base, gDrawDevice, device);
  rex::Return(ctx, 1);
}

PPC_FUNC(DrawFrameBegin) {
  rex::Args a(ctx, base);
  uint32_t clear = a.u32(1);
  PlaceholderReached("render2d", "DrawFrameBegin", ctx, base);
  uint32_t device = Device(base);
  if (!device || !clear) return;
  rex::Call(ctx, base, D3DDevice_Clear, device, 0u, 0u, rex::gpu::kClearTarget | rex::gpu::kClearZBuffer,
            0xFF000000u, 1.0f, 0u);
}

PPC_FUNC(DrawFrameEnd) {
  PlaceholderReached("render2d", "DrawFrameEnd", ctx, base);
  uint32_t device = Device(base);
  if (!device) return WaitForNextFrame();
  for (uint32_t sampler : {0u, 1u}) rex::Call(ctx, base, D3DDevice_SetTexture, device, sampler, 0u, uint64_t(0));
  rex::Call(ctx, base, D3DDevice_Present, device);
}

PPC_FUNC(DrawBindSlotShader) { PlaceholderReached("render2d", "DrawBindSlotShader", ctx, base); }

PPC_FUNC(DrawFillRect) { PlaceholderReached("render2d", "DrawFillRect", ctx, base); }

PPC_FUNC(DrawSlotRect) { PlaceholderReached("render2d", "DrawSlotRect", ctx, base); }

PPC_FUNC(DrawReadThumbnail) { PlaceholderReached("render2d", "DrawReadThumbnail", ctx, base); }

PPC_FUNC(DrawSlotUploadRect) { PlaceholderReached("render2d", "DrawSlotUploadRect", ctx, base); }
