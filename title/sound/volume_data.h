#pragma once
// The sound manager's constants in the title image: the volume law and the voice and music
// choices of the per-frame update.
#include <cstdint>

namespace quarn::sound {

// Attenuation (0.1 dB) = min(B ^ ((128 - volume) x A), 960) / 2: B is the middleware's level
// base, and A makes volume 1 reach the 960 cap.
inline constexpr double kSoundVolumeLawScale = 0.0235;
inline constexpr uint32_t kSoundVoiceChannelSelect = 0;  // watch channel 2, the voice channel
inline constexpr uint32_t kSoundMusicDimMode = 0;        // no dimming without a voice

void SoundLayVolumeData(uint8_t* base);

}  // namespace quarn::sound
