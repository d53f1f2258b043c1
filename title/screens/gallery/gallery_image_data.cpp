// The gallery's and the sound list's data in the title image: the two pictures' start state, the
// viewer's screen constants, the sound list's entries and its picture atlas.
#include <bit>
#include <cstring>

#include "rex/core/guest.h"
#include "title/render2d/globals.h"
#include "title/screens/globals.h"
#include "title/screens/image_data.h"
#include "title/screens/sheets.h"

namespace quarn::screens {
namespace {

void PutFloat(uint8_t* base, const rex::GuestGlobal& g, float v) {
  rex::GuestWrite32(base, g.addr, std::bit_cast<uint32_t>(v));
}

// The sample's music archive has two pieces: 1 s and 0.8 s at 24 kHz.
constexpr uint8_t kPieces[2] = {0, 1};
constexpr uint32_t kPieceSamples[2] = {24000, 19200};

}  // namespace

void LayScreenGalleryData(uint8_t* base) {
  for (auto* k : {&gGalleryKindCurrent, &gGalleryKindIncoming}) rex::GuestWrite16(base, k->addr, 255);
  for (auto* z : {&gGalleryZoomCurrent, &gGalleryZoomIncoming}) rex::GuestWrite32(base, z->addr, 1000);
  for (auto* x : {&gGalleryCentreXCurrent, &gGalleryCentreXIncoming}) rex::GuestWrite32(base, x->addr, 640);
  for (auto* y : {&gGalleryCentreYCurrent, &gGalleryCentreYIncoming}) rex::GuestWrite32(base, y->addr, 360);

  // The viewer centres its picture on the screen; tile corners sit half a pixel before the pixel
  // centres, as the rectangle draws place theirs. The mask bands reach 16 pixels past the edges.
  PutFloat(base, gDrawConstCentreLeftX, 640.0f);
  PutFloat(base, gDrawConstCentreRightX, 640.0f);
  PutFloat(base, gDrawConstCentreTopY, 360.0f);
  PutFloat(base, gDrawConstCentreBottomY, 360.0f);
  PutFloat(base, gDrawConstTileCentreX, 639.5f);
  PutFloat(base, gDrawConstTileCentreY, 359.5f);
  PutFloat(base, gDrawConstScaleUnit, 0.001f);
  PutFloat(base, gDrawConstBandStart, -16.0f);
  PutFloat(base, gDrawConstBandExtra, 16.0f);
  PutFloat(base, gDrawConstRightBandEnd, 1296.0f);
  PutFloat(base, gDrawConstBottomBandEnd, 736.0f);

  rex::GuestWrite32(base, gSoundListPlaying.addr, 255);
  rex::GuestWrite32(base, gSoundListTimed.addr, 255);
  for (uint32_t e = 0; e < 37; ++e) {
    rex::GuestWrite8(base, gSoundListIds.addr + e, kPieces[e % 2]);
    rex::GuestWrite32(base, gSoundListLengths.addr + 4 * e, kPieceSamples[e % 2]);
  }
  std::memcpy(rex::GuestHost(base, gSoundListSecondsFormat.addr), "%2d", 4);
  std::memcpy(rex::GuestHost(base, gSoundListClockFormat.addr), "%2d:", 5);
  uint32_t picture = 0;
  for (uint32_t i = 0; i < 65; ++i) {
    // The atlas of texture slot 8 (its sheet's table): 99 an empty cell.
    rex::GuestWrite8(base, gSoundListPicCells.addr + i, SoundListAtlasCellEmpty(i) ? 99 : uint8_t(picture++));
  }
  for (uint32_t c = 0; c < 13; ++c) rex::GuestWrite32(base, gSoundListPicWidths.addr + 4 * c, kSoundListAtlasWidths[c]);
  for (uint32_t r = 0; r < 5; ++r)
    rex::GuestWrite32(base, gSoundListPicHeights.addr + 4 * r, kSoundListAtlasHeights[r]);
}

}  // namespace quarn::screens
