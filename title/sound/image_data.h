#pragma once
// The sound manager's part of the title image: the names of its bank files, directory images
// and the extra start-up file.
#include <cstdint>

#include "title/sound/globals.h"

namespace quarn::sound {

inline constexpr const char* kSoundBankFileNameTexts[kSoundBankCount] = {
    "game:\\bank\\bank0.lnk", "game:\\bank\\bank1.lnk", "game:\\bank\\bank2.lnk", "game:\\bank\\bank3.lnk",
    "game:\\bank\\bank4.lnk"};
// Directory 0 holds the voices (channels 2 and 3), 1 the effects (channels 0 and 1), 2 the music
// (channel 4).
inline constexpr const char* kSoundDirFileNameTexts[kSoundDirCount] = {
    "game:\\sound\\voice.qar", "game:\\sound\\effects.qar", "game:\\sound\\music.qar"};
inline constexpr const char* kSoundExtraFileNameText = "game:\\sound\\startup.dat";

void SoundLayImageData(uint8_t* base);

}  // namespace quarn::sound
