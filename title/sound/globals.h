#pragma once
// Title globals of the sound manager: guest address and size of each.
#include "rex/core/guest.h"
#define QUARN_SOUND_GLOBALS(X) \
  X(gSoundChannels, 0x828066C0, \
    7 * 136)                     /* seven SoundChannel records; record 2 at 0x828067D0, record 4 at 0x828068E0 */ \
  X(gSoundEngine, 0x83780000, 4) /* the audio engine */

QUARN_SOUND_GLOBALS(QUARN_DECLARE_GLOBAL)

static_assert(gSoundChannels.addr + 4 * 136 == 0x828068E0);  // record 4, where the title reads it
