// The interpreter's data in the title image.
#include "title/script/image_data.h"

#include <cstdio>
#include <cstring>

#include "rex/core/guest.h"
#include "title/script/globals.h"

namespace quarn::script {

void LayCommandTables(uint8_t* base);

void ScriptLayImageData(uint8_t* base) {
  LayCommandTables(base);
  static_assert(sizeof kScriptFilePrefixText <= kScriptFilePrefixBytes);
  std::memset(rex::GuestHost(base, gScriptFilePrefix), 0, gScriptFilePrefix.size);
  std::memcpy(rex::GuestHost(base, gScriptFilePrefix), kScriptFilePrefixText, sizeof kScriptFilePrefixText);
  for (uint32_t f = 0; f < kScriptFileNameCount; ++f) {
    uint32_t addr = gScriptFileNameText.addr + kScriptFileNameBytes * f;
    char name[kScriptFileNameBytes + 8];
    std::snprintf(name, sizeof name, "%03u.qsc", f);
    std::memcpy(rex::GuestHost(base, addr), name, kScriptFileNameBytes);
    rex::GuestWrite32(base, gScriptFileNames.addr + 4 * f, addr);
  }
}

}  // namespace quarn::script
