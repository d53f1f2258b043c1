#pragma once
// The glyph map: which character each glyph code of the sheet shows, in which face. One table
// for the sheet's renderer, the assembler's text encoder and the character lists of the image.
//
// Glyphs 0-65 are gMsgCharListA in list order (monospaced, in the cells' left 16 texels; the
// screens draw single-byte strings with them); 66, the list's end, is the mark of a missing
// character. From 67 on the proportional face of the message windows: digits (67 + d, as
// numbers are written), letters, punctuation, the quotes 139/140 and the name brackets 151/152.
// Glyphs 1-62 and 67-128 are the two word ranges (letters and digits).
#include <cstdint>
#include <optional>

namespace quarn::text {

enum class GlyphFace : uint8_t { kMono, kSans };

struct GlyphMapEntry {
  uint16_t code;
  char32_t ch;
  GlyphFace face;
};

inline constexpr char kMsgCharListAText[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-:";
static_assert(sizeof kMsgCharListAText == 66 + 1);
static_assert(kMsgCharListAText[64] == '-');
// The second list puts digits on the proportional glyphs 67-76; its other places hold a byte
// that no number is written with.
inline constexpr char kMsgCharListBText[] =
    " \x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F"
    "\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F"
    "\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F.-\x7F\x7F"
    "0123456789";
static_assert(sizeof kMsgCharListBText == 77 + 1);
static_assert(kMsgCharListBText[64] == '-' && kMsgCharListBText[67] == '0' && kMsgCharListBText[76] == '9');

constexpr uint16_t kGlyphMissing = 66;
constexpr uint16_t kGlyphSansDigits = 67, kGlyphSansUpper = 77, kGlyphSansLower = 103;

// The proportional punctuation from 129 on; 0 marks a code left empty.
inline constexpr char32_t kSansPunctuation[] = {
    U'.',      U',',      U'!', U'?',      U'\'', U':', U';', U'(', U')', U'-',       // 129-138
    U'\u201C', U'\u201D',                                                             // 139, 140: quotes
    U'&',      U'/',      U'"', U'\u2026', U'%',  U'+', U'=', U'*', U'#', U'\u2019',  // 141-150
    U'[',      U']',                                                                  // 151, 152: name brackets
};
constexpr uint16_t kGlyphSansPunctuation = 129;
constexpr uint16_t kGlyphMapEnd = kGlyphSansPunctuation + sizeof kSansPunctuation / sizeof kSansPunctuation[0];
static_assert(kGlyphMapEnd == 153);

// The entry of a glyph code, or nothing for a code the sheet leaves empty.
constexpr std::optional<GlyphMapEntry> GlyphMapLookup(uint16_t code) {
  if (code < 66) return GlyphMapEntry{code, char32_t(uint8_t(kMsgCharListAText[code])), GlyphFace::kMono};
  if (code == kGlyphMissing) return GlyphMapEntry{code, U'_', GlyphFace::kMono};
  if (code < kGlyphSansUpper) return GlyphMapEntry{code, char32_t(U'0' + (code - kGlyphSansDigits)), GlyphFace::kSans};
  if (code < kGlyphSansLower) return GlyphMapEntry{code, char32_t(U'A' + (code - kGlyphSansUpper)), GlyphFace::kSans};
  if (code < kGlyphSansPunctuation) {
    return GlyphMapEntry{code, char32_t(U'a' + (code - kGlyphSansLower)), GlyphFace::kSans};
  }
  if (code < kGlyphMapEnd) return GlyphMapEntry{code, kSansPunctuation[code - kGlyphSansPunctuation], GlyphFace::kSans};
  return std::nullopt;
}

// The glyph a message text shows a character with: the proportional one where there is one,
// else one of list A (the space); nothing for a character the sheet lacks.
constexpr std::optional<uint16_t> GlyphForChar(char32_t ch) {
  for (uint16_t c = 67; c < kGlyphMapEnd; ++c) {
    if (GlyphMapLookup(c)->ch == ch) return c;
  }
  for (uint16_t c = 0; c < 66; ++c) {
    if (GlyphMapLookup(c)->ch == ch) return c;
  }
  return std::nullopt;
}
static_assert(*GlyphForChar(U'A') == 77 && *GlyphForChar(U'z') == 128 && *GlyphForChar(U' ') == 0);
static_assert(*GlyphForChar(U'\u201C') == 139 && *GlyphForChar(U']') == 152);

}  // namespace quarn::text
