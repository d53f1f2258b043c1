#pragma once
// Values of the point fields' constants in the title image. Depths count from the viewer: a
// point is placed at the far depth and moves towards the near limit; the draw adds the far
// depth (and the set's offset) once more, so that the cycle lies in front of the viewer.
namespace quarn::scene {

inline constexpr float kFieldSpeedScale = 1.0f / 1024.0f;  // also the unit of point field B's drift
inline constexpr float kFieldStreakHalfLength = 20.0f;
inline constexpr float kFieldFarDepth = 1000.0f;
inline constexpr float kFieldNearLimit = -1000.0f;
// With the fade distance D a point is full while it lies at most D - 1024 in front of the far
// depth and fades out to 0 at D in front of it.
inline constexpr float kFieldFadeEnd = 2024.0f;
inline constexpr float kFieldFadeSlope = 0.25f;
inline constexpr float kFieldNearClip = 10.0f;  // at least 1: point field B divides by the whole depth
inline constexpr float kFieldProjectionScale = 320.0f;
inline constexpr float kFieldScreenMin = -16.0f;
inline constexpr float kFieldScreenMaxX = 1296.0f;
inline constexpr float kFieldScreenMaxY = 736.0f;
inline constexpr float kFieldCentreX = 640.0f;
inline constexpr float kFieldCentreY = 360.0f;

}  // namespace quarn::scene
