// The sound manager's image data.
#include "title/sound/image_data.h"

#include <cstring>
#include <stdexcept>

#include "rex/core/guest.h"

namespace quarn::sound {

namespace {

// Lays a name's text at `at` and returns the address after it, word aligned.
uint32_t PutName(uint8_t* base, uint32_t at, uint32_t pointer, const char* text) {
  size_t n = std::strlen(text) + 1;
  if (at + n > gSoundFileNameText.addr + gSoundFileNameText.size) throw std::length_error("sound file names");
  std::memcpy(rex::GuestHost(base, at), text, n);
  rex::GuestWrite32(base, pointer, at);
  return (at + uint32_t(n) + 3) & ~3u;
}

}  // namespace

void SoundLayImageData(uint8_t* base) {
  uint32_t at = gSoundFileNameText.addr;
  for (uint32_t n = 0; n < kSoundBankCount; ++n)
    at = PutName(base, at, gSoundBankFileNames.addr + 4 * n, kSoundBankFileNameTexts[n]);
  for (uint32_t k = 0; k < kSoundDirCount; ++k)
    at = PutName(base, at, gSoundDirFileNames.addr + 4 * k, kSoundDirFileNameTexts[k]);
  PutName(base, at, gSoundExtraFileName.addr, kSoundExtraFileNameText);
}

}  // namespace quarn::sound
