// Stand-ins until the 2D rendering layer is built. Without a device, the end of the frame
// waits for the next 1/60-second deadline so the frame loop still runs at the display's pace.
#include <chrono>
#include <thread>

#include "rex/core/call.h"
#include "title/render2d/render2d.h"
#include "title/shell/placeholder.h"

using quarn::shell::PlaceholderReached;

PPC_FUNC(DrawInit) {
  PlaceholderReached("render2d", "DrawInit", ctx, base);
  rex::Return(ctx, 1);
}

PPC_FUNC(DrawFrameBegin) { PlaceholderReached("render2d", "DrawFrameBegin", ctx, base); }

PPC_FUNC(DrawFrameEnd) {
  PlaceholderReached("render2d", "DrawFrameEnd", ctx, base);
  using clock = std::chrono::steady_clock;
  constexpr auto kFrame = std::chrono::nanoseconds(1'000'000'000 / 60);
  static clock::time_point deadline = clock::now();
  deadline += kFrame;
  auto now = clock::now();
  // A long stall restarts the timeline instead of racing to catch up.
  if (deadline < now - 4 * kFrame) deadline = now;
  std::this_thread::sleep_until(deadline);
}

PPC_FUNC(DrawBindSlotShader) { PlaceholderReached("render2d", "DrawBindSlotShader", ctx, base); }

PPC_FUNC(DrawFillRect) { PlaceholderReached("render2d", "DrawFillRect", ctx, base); }

PPC_FUNC(DrawSlotRect) { PlaceholderReached("render2d", "DrawSlotRect", ctx, base); }

PPC_FUNC(DrawReadThumbnail) { PlaceholderReached("render2d", "DrawReadThumbnail", ctx, base); }

PPC_FUNC(DrawSlotUploadRect) { PlaceholderReached("render2d", "DrawSlotUploadRect", ctx, base); }
