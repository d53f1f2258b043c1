// The interpreter's data in the title image.
#include "title/script/image_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "rex/core/guest.h"
#include "title/script/globals.h"

namespace quarn::script {

// Fills the interpreter's tables and a few start values in guest memory, taking constants from the
// header and computing the rest. Numbers go through the guest write helpers, which handle byte
// order, while text is copied as plain bytes. Each name table holds guest addresses into a
// separate text block, so script code can follow them.
void LayCommandTables(uint8_t* base);

void ScriptLayImageData(uint8_t* base) {
  LayCommandTables(base);
  for (uint32_t i = 0; i < 4; ++i) {
    rex::GuestWrite32(base, gMsgRevealSteps.addr + 4 * i, kMsgRevealStepTable[i]);
    rex::GuestWrite32(base, gMsgAutoSteps.addr + 4 * i, kMsgAutoStepTable[i]);
  }
  static_assert(sizeof kScriptFilePrefixText <= kScriptFilePrefixBytes);
  std::memset(rex::GuestHost(base, gScriptFilePrefix), 0, gScriptFilePrefix.size);
  std::memcpy(rex::GuestHost(base, gScriptFilePrefix), kScriptFilePrefixText, sizeof kScriptFilePrefixText);
  // File 7 becomes "007.qsc": seven characters and the 0 fill the eight-byte stride exactly, so a
  // number above 999 would lose its terminator.
  for (uint32_t f = 0; f < kScriptFileNameCount; ++f) {
    uint32_t addr = gScriptFileNameText.addr + kScriptFileNameBytes * f;
    char name[kScriptFileNameBytes + 8];
    std::snprintf(name, sizeof name, "%03u.qsc", f);
    std::memcpy(rex::GuestHost(base, addr), name, kScriptFileNameBytes);
    rex::GuestWrite32(base, gScriptFileNames.addr + 4 * f, addr);
  }
  // The bound is inclusive because tangent 1 needs an entry: i = 1024 gives 65536 / 8 = 8192, an
  // eighth of a turn.
  for (uint32_t i = 0; i <= 1024; ++i) {
    double angle = std::atan(double(i) / 1024.0) * 65536.0 / (2.0 * std::numbers::pi);
    rex::GuestWrite16(base, gScriptArcTanTable.addr + 2 * i, uint16_t(std::lround(angle)));
  }
  static_assert(sizeof kMovieFilePrefixText <= kMovieFilePrefixBytes);
  static_assert(std::size(kMovieFileNameTexts) <= kMovieFileNameCount);
  std::memset(rex::GuestHost(base, gMovieFilePrefix), 0, gMovieFilePrefix.size);
  std::memcpy(rex::GuestHost(base, gMovieFilePrefix), kMovieFilePrefixText, sizeof kMovieFilePrefixText);
  // Clearing first ends every name with a 0, since the copy below writes at most 31 of its 32
  // bytes.
  std::memset(rex::GuestHost(base, gMovieFileNameText), 0, gMovieFileNameText.size);
  for (uint32_t m = 0; m < kMovieFileNameCount; ++m) {
    // Stays 0 for a number without a movie, here 1 to 3.
    uint32_t addr = 0;
    if (m < std::size(kMovieFileNameTexts) && kMovieFileNameTexts[m][0] != 0) {
      addr = gMovieFileNameText.addr + kMovieFileNameBytes * m;
      std::strncpy(reinterpret_cast<char*>(rex::GuestHost(base, addr)), kMovieFileNameTexts[m],
                   kMovieFileNameBytes - 1);
    }
    rex::GuestWrite32(base, gMovieFileNames.addr + 4 * m, addr);
  }
  rex::GuestWrite32(base, gScriptLoadDelay, kScriptLoadDelayStart);
  // Zero would read as picture 0, so "none" has to be written explicitly.
  rex::GuestWrite32(base, gScriptPendingPicture, 0xFFFF);
  for (uint32_t i = 0; i < kScriptValueTableCount; ++i) {
    rex::GuestWrite16(base, gScriptValueTable.addr + 2 * i, kScriptValueTableEntries[i]);
  }
}

}  // namespace quarn::script
