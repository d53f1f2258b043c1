/*
 * Writes the volume law and the voice and music choices into guest memory, where the volume
 * conversion and the per-frame update read them.
 */
#include "title/sound/volume_data.h"

#include "title/pmw/play/output_data.h"
#include "title/sound/sound_internal.h"

namespace quarn::sound {

void SoundLayVolumeData(uint8_t* base) {
  auto& law = rex::GuestRef<SoundVolumeLaw>(base, gSoundVolumeLaw);
  law.base = quarn::pmw::kPmwLevelBase;
  law.scale = kSoundVolumeLawScale;
  rex::GuestWrite32(base, gSoundVoiceChannelSelect, kSoundVoiceChannelSelect);
  rex::GuestWrite32(base, gSoundMusicDimMode, kSoundMusicDimMode);
}

}  // namespace quarn::sound
