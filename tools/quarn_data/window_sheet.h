#pragma once
// The window sheet of texture slot 30: every cell of the windows and the status icons drawn as a
// framed panel of its own colour on a transparent 2048 x 1024 picture, the status icons' frames
// with their signs.
#include <cstdint>

#include "tools/quarn_data/image_codec.h"

namespace quarn::tools {

inline constexpr uint32_t kWindowSheetWidth = 2048, kWindowSheetHeight = 1024;

Picture RenderWindowSheet();

}  // namespace quarn::tools
