#pragma once
// What the message text's files share: the guest records, the work area's arrays and the
// bounded reader of encoded texts.
#include <cstddef>
#include <cstdint>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/ppc_context.h"
#include "title/text/globals.h"

namespace quarn::text {

inline rex::log::Logger* Log() { return rex::log::Get("text"); }

// Codes of the encoding.
constexpr uint16_t kControlBit = 0x8000;
constexpr uint8_t kTextEnd = 255;
constexpr uint32_t kDefaultSize = 32000;  // 100 %, in 1/1000 of a texel of height
constexpr uint16_t kGlyphNameOpen = 151, kGlyphNameClose = 152;
constexpr uint16_t kGlyphQuoteOpen = 139, kGlyphQuoteClose = 140;

// Line-break classes.
constexpr uint8_t kClassNoBreakBefore = 1, kClassNoBreakAfter = 2, kClassLineEnd = 7, kClassWord = 8;
constexpr uint8_t kClassSpan = 11;

struct MsgCharMetrics {
  rex::be<uint32_t> nominal_width, nominal_height, scaled_width, scaled_height;
};
static_assert(sizeof(MsgCharMetrics) == 16);
struct MsgCharPosition {
  rex::be<int32_t> x, y;
};
static_assert(sizeof(MsgCharPosition) == 8);

// Fields 2, 3, 6 and 7 (the text's origin and the name's offset from it) are signed, the
// others unsigned.
struct MsgLayout {
  rex::be<uint16_t> field[kMsgLayoutFields];
  uint32_t u(int f) const { return field[f]; }
  int32_t s(int f) const { return int16_t(uint16_t(field[f])); }
};
static_assert(sizeof(MsgLayout) == 44);

struct MsgSlot {
  rex::be<int32_t> elapsed;
  rex::be<uint32_t> total;
  rex::be<int32_t> end_mark;
  rex::be<uint32_t> glyph_count;
  rex::be<int32_t> status;
  uint8_t reveal_style;
  uint8_t pad[3];
  rex::be<int32_t> pen_x, pen_y, end_x, end_y;
  rex::be<uint32_t> colour[kMsgSlotGlyphs];
  rex::be<uint32_t> shadow_colour[kMsgSlotGlyphs];
  uint8_t glyph_column[kMsgSlotGlyphs];
  uint8_t glyph_row[kMsgSlotGlyphs];
  uint8_t glyph_width[kMsgSlotGlyphs];
  uint8_t glyph_height[kMsgSlotGlyphs];
  rex::be<int16_t> x[kMsgSlotGlyphs];
  rex::be<int16_t> y[kMsgSlotGlyphs];
  rex::be<int16_t> width[kMsgSlotGlyphs];
  rex::be<int16_t> height[kMsgSlotGlyphs];
  uint8_t group[kMsgSlotGlyphs];
  rex::be<uint32_t> reveal_time[kMsgSlotGlyphs];
  uint8_t opacity[kMsgSlotGlyphs];
};
static_assert(sizeof(MsgSlot) == 15640);
static_assert(offsetof(MsgSlot, reveal_style) == 20 && offsetof(MsgSlot, colour) == 40);
static_assert(offsetof(MsgSlot, x) == 7240 && offsetof(MsgSlot, reveal_time) == 12640);
static_assert(offsetof(MsgSlot, opacity) == 15040);
constexpr uint32_t kNoShadow = 0xFFFFFFFF;
constexpr uint8_t kNoGroup = 255;

// Work-area block sizes, in the order MsgInit takes them.
constexpr uint32_t kSlotsBytes = kMsgSlotCount * sizeof(MsgSlot);
constexpr uint32_t kCodesBytes = 2 * kMsgSlotGlyphs;
constexpr uint32_t kCharWordsBytes = 4 * kMsgSlotGlyphs;
constexpr uint32_t kCharMetricsBytes = sizeof(MsgCharMetrics) * kMsgSlotGlyphs;
constexpr uint32_t kCharPositionsBytes = sizeof(MsgCharPosition) * kMsgSlotGlyphs;

inline uint32_t Word(uint8_t* base, const rex::GuestGlobal& g, uint32_t i = 0) {
  return rex::GuestRead32(base, g.addr + 4 * i);
}
inline void SetWord(uint8_t* base, const rex::GuestGlobal& g, uint32_t v, uint32_t i = 0) {
  rex::GuestWrite32(base, g.addr + 4 * i, v);
}

// The work area's arrays, as MsgInit left them.
struct Work {
  explicit Work(uint8_t* b)
      : base(b),
        codes(b, Word(b, gMsgCodes)),
        words(b, Word(b, gMsgCharWords)),
        metrics(b, Word(b, gMsgCharMetrics)),
        positions(b, Word(b, gMsgCharPositions)),
        attributes(b, Word(b, gMsgCharAttributes)),
        classes(b, Word(b, gMsgCharClasses)) {}
  // False before MsgInit: callers then do nothing.
  bool ready() const { return codes && words && metrics && positions && attributes && classes; }
  // codeCount, never past the arrays.
  uint32_t count() const {
    uint32_t n = Word(base, gMsgCodeCount);
    return n < kMsgSlotGlyphs ? n : kMsgSlotGlyphs;
  }
  uint16_t code(uint32_t i) const { return codes[i]; }
  bool glyph(uint32_t i) const { return !(code(i) & kControlBit); }
  bool control(uint32_t i, uint8_t c) const { return code(i) == (kControlBit | c); }

  uint8_t* base;
  rex::GuestPtr<rex::be<uint16_t>> codes;
  rex::GuestPtr<rex::be<uint32_t>> words;
  rex::GuestPtr<MsgCharMetrics> metrics;
  rex::GuestPtr<MsgCharPosition> positions;
  rex::GuestPtr<uint8_t> attributes;
  rex::GuestPtr<uint8_t> classes;
};

// Layout record n, or null (logged) outside 0-9.
const MsgLayout* Layout(uint8_t* base, uint32_t n, const char* who);
// Slot n, or null (logged) outside 0-9 or before MsgInit.
MsgSlot* Slot(uint8_t* base, uint32_t n, const char* who);

// Sprites of the window sheet (texture slot 30), shader pair 1.
constexpr uint32_t kWindowSheet = 30;
constexpr uint32_t kGlyphSheet = 29;
void SheetRect(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x, int32_t y,
               uint32_t rgb, uint32_t alpha);
void SheetRectScaled(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, uint32_t w, uint32_t h, int32_t x1,
                     int32_t y1, int32_t x2, int32_t y2, uint32_t alpha);
// The nine-cell box from the 48 x 48 block at (u, v) around the inside (x, y, w, h).
void SheetBox(PPCContext& ctx, uint8_t* base, uint32_t u, uint32_t v, int32_t x, int32_t y, int32_t w, int32_t h,
              uint32_t alpha);
// A window's opacity argument: below 0 counts as 0.
inline uint32_t Alpha(int32_t a) { return a < 0 ? 0u : uint32_t(a); }
// Script variable n.
uint32_t Var(uint8_t* base, uint32_t n);

// Parse, classify, break and place a text with record `record` (the name mode and box width
// of the record); false before MsgInit or with a bad record.
bool LayOut(PPCContext& ctx, uint8_t* base, uint32_t text, uint32_t mode, uint32_t attribute, uint32_t record);

// Reads an encoded text from outside data: every byte through the checked accessors, never
// past the end of the script buffer that holds the start (or 4 KiB on for a text elsewhere).
class TextReader {
 public:
  TextReader(uint8_t* base, uint32_t start, const char* who);
  // The byte at p, or false (logged once) when p lies past the limit or cannot be read.
  bool Byte(uint32_t p, uint8_t* out);
  uint32_t limit() const { return limit_; }
  void Cut(uint32_t p, const char* what);

 private:
  uint8_t* base_;
  uint32_t start_;
  uint32_t limit_;
  const char* who_;
  bool logged_ = false;
};

}  // namespace quarn::text
