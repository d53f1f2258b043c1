// The gallery's cells in the title image: for each non-empty cell a list (frame number, then the
// seen-table entries of its scenes, 0xFFFF) and one picture record per entry. The pictures are
// those of the sample's bank 0 (0 backdrop, 1 character, 2 quarters) and one tall tile-map picture.
#include <cstdint>
#include <vector>

#include "rex/core/guest.h"
#include "title/scene/gallery/maps.h"
#include "title/scene/globals.h"
#include "title/scene/image_data.h"

namespace quarn::scene {
namespace {

struct Picture {
  uint16_t kind, width, height, image, second, high;
  uint16_t seen;  // the scene's seen-table entry
};
struct Cell {
  uint16_t index, frame;
  std::vector<Picture> pictures;
};

const std::vector<Cell>& Cells() {
  static const std::vector<Cell> cells = {
      {0, 0, {{0, 64, 36, 0, 0xFFFF, 0, 100}}},
      {1, 1, {{0, 16, 32, 1, 0xFFFF, 0, 101}, {0, 16, 16, 2, 0xFFFF, 0, 102}}},
      {2, 2, {{3, 2048, 1040, 2, 0, 0, 103}}},
      {3, 0, {{3, 1280, 720, 0, 0, 0, 104}, {3, 1280, 720, 1, 0, 0, 105}, {0, 64, 36, 0, 0xFFFF, 0, 106}}},
      // cell 4 stays empty: a gap in the second row
      {5, 1, {{4, 512, 512, 1, 0, 1, 107}, {4, 512, 512, 2, 0, 1, 108}}},
      {6, 2, {{1, 64, 72, 0, 1, 0, 109}}},
      {7, 0, {{0, 16, 16, 2, 0xFFFF, 0, 110}}},
      {8, 1, {{0, 64, 36, 0, 0xFFFF, 0, 111}}},
      {9, 2, {{0, 16, 32, 1, 0xFFFF, 0, 112}}},
      {12, 0, {{0, 16, 16, 2, 0xFFFF, 0, 113}, {0, 64, 36, 0, 0xFFFF, 0, 114}}},
      {13, 1, {{0, 16, 32, 1, 0xFFFF, 0, 115}}},
      {16, 2, {{0, 64, 36, 0, 0xFFFF, 0, 116}}},
      {20, 0, {{0, 16, 16, 2, 0xFFFF, 0, 117}}},
  };
  return cells;
}

}  // namespace

// Lists and records take well under the block's 4 KiB (a test checks it).
void LaySceneGalleryData(uint8_t* base) {
  uint32_t at = gSceneGalleryListData.addr;
  for (const Cell& c : Cells()) {
    rex::GuestWrite32(base, gSceneGalleryCellLists.addr + 4 * c.index, at);
    rex::GuestWrite16(base, at, c.frame);
    at += 2;
    for (const Picture& p : c.pictures) rex::GuestWrite16(base, at, p.seen), at += 2;
    rex::GuestWrite16(base, at, 0xFFFF);
    at = (at + 2 + 3) & ~3u;
    rex::GuestWrite32(base, gSceneGalleryPictures.addr + 4 * c.index, at);
    for (const Picture& p : c.pictures) {
      for (uint16_t v : {p.kind, p.width, p.height, p.image, p.second, p.high}) rex::GuestWrite16(base, at, v), at += 2;
    }
  }
}

}  // namespace quarn::scene
