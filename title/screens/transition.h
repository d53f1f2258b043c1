#pragma once
// The screen transition counter (script variable 1903) that opens and closes every full-screen
// screen, and the alpha and slide rules of the screens' contents. The counter is compared
// unsigned: values that are negative as signed numbers lie past the end and show nothing.
#include <algorithm>
#include <cstdint>

namespace quarn::screens {

// (k × a) >> 4 on the 32-bit product, so that k = 16 gives a.
inline int32_t Sixteenths(uint32_t k, int32_t a) { return int32_t(k * uint32_t(a)) >> 4; }

inline constexpr uint32_t kContentsFirst = 48, kContentsLast = 1015;

// A screen's contents are drawn for 48 <= v <= 1015 only.
inline bool ContentsShown(uint32_t v) { return v >= kContentsFirst && v <= kContentsLast; }

// Alpha of the contents: fading in over 48..63, a while shown, fading out over 1000..1015.
inline uint32_t ContentsAlpha(uint32_t v, int32_t a) {
  if (v <= 63) return uint32_t(Sixteenths(v - 48, a)) & 0xFFFFFF;
  if (v >= 1000) return uint32_t(Sixteenths(1016 - v, a)) & 0xFFFFFF;
  return uint32_t(a);
}

// Slide offset of the contents in pixels: 160 at 48 down to 10 at 63, 0 while shown, then
// 0 at 1000 up to 150 at 1015. Each screen moves its elements by it in its own direction.
inline int32_t ContentsOffset(uint32_t v) {
  if (v <= 63) return int32_t(64 - v) * 10;
  if (v >= 1000) return int32_t(v - 1000) * 10;
  return 0;
}

// The later fade of some screens' contents, for v >= 64: 0 at 64, a from 80.
inline uint32_t ContentsLateAlpha(uint32_t v, uint32_t a) {
  uint32_t k = std::min(16 * v - 1024, 256u);
  return (k * a) >> 8;
}

}  // namespace quarn::screens
