// The backdrop's shape tables in the title image: the panel style's five-quad ornament and the
// gradient style's two one-quad ornaments, in screen pixels and texels of the backdrop sheet.
#include <bit>
#include <iterator>

#include "rex/core/guest.h"
#include "title/screens/globals.h"
#include "title/screens/image_data.h"

namespace quarn::screens {

namespace {

// T0, T1 the pivot on the screen (y, x); T2, T3 the pivot in the shape (y, x); then the quads.
// The ornament hangs from the pivot at the top of its middle: a bar, two wings below it, a stem
// and the stem's foot, cut from the sheet's free columns right of the panels.
constexpr float kPiece[30] = {
    40.0f,   1120.0f, 0.0f,    160.0f,           // pivot
    340.0f,  161.0f,  201.0f,  235.0f, 300.0f,   // T4 foot bottom, T5 foot top row, T6 stem rows, T7 stem right, T8
    1915.0f, 120.0f,  300.0f,  85.0f,  1765.0f,  // T9 stem u right, T10 stem top, T11 stem bottom, T12 left, T13 u
    1763.0f, 0.0f,    1763.0f, 320.0f, 81.0f,    // T14 left wing u, T15 left wing x, T16 u, T17 right wing x, T18 rows
    120.0f,  1603.0f, 40.0f,   160.0f,           // T19 wings bottom, T20 wing u, T21 wings top, T22 middle x
    320.0f,  41.0f,   1601.0f, 40.0f,  1281.0f,  // T23 bar right, T24 rows, T25 bar u right, T26 bar bottom, T27 u
    0.0f,    0.0f,                               // T28 bar top, T29 bar left
};
static_assert(std::size(kPiece) == 30);

// P0, P1 the pivot on the screen (y, x); P2 the bottom texel row; P3, P4 the texel columns;
// P5..P8 the corners relative to the pivot (right, bottom, top, left). The two ornaments are
// one picture, the left one turned over.
constexpr float kAltPiece1[9] = {0.0f, 1200.0f, 301.0f, 485.0f, 765.0f, 80.0f, 300.0f, 0.0f, -200.0f};
constexpr float kAltPiece0[9] = {0.0f, 560.0f, 301.0f, 485.0f, 765.0f, 200.0f, 300.0f, 0.0f, -80.0f};

void LayFloats(uint8_t* base, uint32_t addr, const float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) rex::GuestWrite32(base, addr + 4 * uint32_t(i), std::bit_cast<uint32_t>(v[i]));
}

}  // namespace

void LayScreenMenusData(uint8_t* base) {
  LayFloats(base, gScreenBackdropPieces, kPiece, std::size(kPiece));
  LayFloats(base, gScreenBackdropAltPieces1, kAltPiece1, std::size(kAltPiece1));
  LayFloats(base, gScreenBackdropAltPieces0, kAltPiece0, std::size(kAltPiece0));
}

}  // namespace quarn::screens
