#pragma once
// The commands' operands, checked: script variables, sound channel records and texture slots.
#include <cstdint>

#include "title/sound/sound.h"

namespace quarn::script {

uint32_t VarValue(uint8_t* base, int32_t n);
void StoreVar(uint8_t* base, int32_t n, uint32_t v);
// Records 0-6; a higher number ends the thread.
sound::SoundChannel& Channel(uint8_t* base, uint32_t c);
// Slots 0-199; another number ends the thread.
uint32_t CheckTextureSlot(int32_t slot);

}  // namespace quarn::script
