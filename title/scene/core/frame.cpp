// The scene's frame: its own per-frame steps, then draw levels 0 to 40 bottom to top in a fixed
// order of layer kinds, then the effects over the finished picture and the capture requests.
#include "rex/core/call_watch.h"
#include "title/render2d/render2d.h"
#include "title/scene/core/core.h"
#include "title/screens/screens.h"
#include "title/shell/shell.h"
#include "title/sound/sound.h"

using namespace quarn::scene;

namespace {

// Turns script variables and flags into one finished picture: a layer is drawn at the level its
// variable names, and some layers also need a flag or a second variable. SceneFrame settles the
// entries' levels, runs the updates, then walks the levels and compares each layer's variable with
// the current one. From that walk it calls SceneDrawLevel for the point fields, the fade, the
// drift sprites and the entry pair. Some flags carry requests or state between frames, and
// SceneFrame clears them when the work is done.
constexpr uint32_t kLevels = 41;
constexpr uint32_t kEntryOrderVar = 2880, kTextModeVar = 1012, kHideEntriesBit = 2, kHideEntriesFlag = 1244;
constexpr uint32_t kEffectShownFlag = 2400, kEffectLevelVar = 2408, kEffectStride = 20, kEffectSlots = 4;
constexpr uint32_t kEntryShownFlag = 2410, kEntryLevelVar = 2610, kEntryUnsetVar = 2609, kEntryUnset = 0xFFFF;
constexpr uint32_t kScrollA0Var = 3040, kScrollA1Var = 3060, kScrollB0Var = 3080, kScrollB1Var = 3100;
constexpr uint32_t kSpriteLevelVar = 2907, kSpriteStride = 10, kSprites = 8;
constexpr uint32_t kMovieFlag = 1823, kMovieLevelVar = 2882;
constexpr uint32_t kOverlayVars[3] = {2340, 2345, 2350};  // colour, alpha, level each
constexpr uint32_t kBlurVar = 2359, kMosaicVar = 2358, kCaptureSlotVar = 2070;
constexpr uint32_t kThumbnailFlag = 1206, kCaptureFlag = 2481;
constexpr uint32_t kVoiceChannel = 2;

void SetFlag(PPCContext& ctx, uint8_t* base, uint32_t n, uint32_t on) { rex::Call(ctx, base, GameSetFlag, n, on); }

// Where each entry is drawn this frame; 255 is no level.
void EntryLevels(uint8_t* base, uint8_t (&levels)[kSceneEntries]) {
  // All bits set means that no packed order is given, and each entry then takes the low byte of
  // its own level variable.
  uint32_t order = SceneVar(base, kEntryOrderVar);
  if (order == 0xFFFFFFFF) {
    for (uint32_t k = 0; k < kSceneEntries; ++k)
      levels[k] = uint8_t(SceneVar(base, kEntryLevelVar + kSceneEntryStride * k));
    return;
  }
  for (auto& l : levels) l = 255;
  // Nibble i, lowest first, holds the 1-based entry for level 3 + i. An order of 0x21 puts entry
  // index 0 at level 3 and index 1 at level 4, and the rest stay at 255. A nibble of 0 or beyond
  // the last entry leaves its level empty; an entry named twice takes the higher one.
  for (uint32_t i = 0; i < 8; ++i) {
    uint32_t e = order >> (4 * i) & 0xF;
    if (e >= 1 && e <= kSceneEntries) levels[e - 1] = uint8_t(3 + i);
  }
}

}  // namespace

PPC_FUNC(SceneFrame) {
  REX_WATCH_CALL();
  uint8_t levels[kSceneEntries];
  EntryLevels(base, levels);
  rex::Call(ctx, base, SceneEntryTimerUpdate);
  // Stored ahead of the level loop, so the draws below find this frame's voice level.
  rex::GuestWrite32(base, gSceneTalkLevel, rex::Call(ctx, base, SoundGetChannelLevel, kVoiceChannel).u32());
  rex::Call(ctx, base, ScenePointFieldAUpdate);
  rex::Call(ctx, base, ScenePointFieldBUpdate);
  rex::Call(ctx, base, SceneDriftSpritesUpdate);
  rex::Call(ctx, base, SceneBurstUpdate);
  rex::Call(ctx, base, ScreenItemPopupUpdate);

  for (uint32_t level = 0; level < kLevels; ++level) {
    // Reads the variable afresh at each test, unlike the entries' levels, which were fixed at the
    // start of the frame. A variable holding 41 or more matches no level, which hides its layer.
    auto at = [&](uint32_t var) { return SceneVar(base, var) == level; };
    if (at(kScrollA0Var)) rex::Call(ctx, base, SceneDrawScrollLayerA, 0u);
    if (at(kScrollA1Var)) rex::Call(ctx, base, SceneDrawScrollLayerA, 1u);
    for (uint32_t k = 0; k < kEffectSlots; ++k) {
      // Flags lie next to each other but variables are 20 apart: slot 2 uses flag 2402 and level
      // variable 2448.
      if (SceneFlag(ctx, base, kEffectShownFlag + k) && at(kEffectLevelVar + kEffectStride * k))
        rex::Call(ctx, base, SceneDrawEffectSlot, k);
    }
    if (at(kScrollB0Var)) rex::Call(ctx, base, SceneDrawScrollLayerB, 0u);
    if (at(kScrollB1Var)) rex::Call(ctx, base, SceneDrawScrollLayerB, 1u);
    // Both conditions are needed to hide the entries: the flag, and the bit of value 2 in the mode
    // variable. A mode of 3 hides them while the flag is set; a mode of 1 does not.
    if (!(SceneFlag(ctx, base, kHideEntriesFlag) && (SceneVar(base, kTextModeVar) & kHideEntriesBit))) {
      for (uint32_t k = 0; k < kSceneEntries; ++k) {
        if (levels[k] == level && SceneFlag(ctx, base, kEntryShownFlag + k) &&
            SceneVar(base, kEntryUnsetVar + kSceneEntryStride * k) != kEntryUnset)
          rex::Call(ctx, base, SceneDrawEntry, k);
      }
    }
    for (uint32_t j = 0; j < kSprites; ++j) {
      // The callee gets the variable offset, not the index: sprite 3 has its level in variable
      // 2937 and is passed 30.
      if (at(kSpriteLevelVar + kSpriteStride * j)) rex::Call(ctx, base, SceneDrawSpriteObject, kSpriteStride * j);
    }
    rex::Call(ctx, base, SceneDrawLevel, level);
    // A zero result from the movie update clears the flag, so the movie is not updated again until
    // the flag is set anew. The screen capture after the loop tests the same flag and therefore
    // sees this result.
    if (SceneFlag(ctx, base, kMovieFlag) && at(kMovieLevelVar))
      SetFlag(ctx, base, kMovieFlag, rex::Call(ctx, base, DrawMovieUpdate).u32() != 0);
    for (uint32_t v : kOverlayVars) {
      uint32_t alpha = SceneVar(base, v + 1);
      // Variables run colour, alpha, level, so 2345 is a colour, 2346 its alpha and 2347 its
      // level. The fill spans 1280 by 720 and comes last in its level, covering what lies at or
      // below it but not the levels above.
      if (at(v + 2) && alpha != 0)
        rex::Call(ctx, base, DrawFillRect, 0u, 0u, 1280u, 720u, SceneVar(base, v), alpha, 1u);
    }
  }

  rex::Call(ctx, base, SceneBurstDraw);
  // Zero turns this effect off and larger values are capped at 20. The next one starts only at 2,
  // so a value of 1 does nothing there.
  if (uint32_t n = SceneVar(base, kBlurVar); n != 0) rex::Call(ctx, base, DrawCaptureBlur, std::min(n, 20u));
  if (uint32_t n = SceneVar(base, kMosaicVar); n >= 2) rex::Call(ctx, base, DrawCaptureEffectA, std::min(n, 20u));
  if (!SceneFlag(ctx, base, kMovieFlag)) rex::Call(ctx, base, DrawCaptureScreen);
  if (SceneFlag(ctx, base, kThumbnailFlag)) {
    rex::Call(ctx, base, DrawMakeThumbnail);
    SetFlag(ctx, base, kThumbnailFlag, 0);
  }
  if (SceneFlag(ctx, base, kCaptureFlag)) {
    // The slot number is read when the request is served, so the variable must still hold it at
    // the end of the frame.
    rex::Call(ctx, base, DrawSlotFromCapture, SceneVar(base, kCaptureSlotVar));
    SetFlag(ctx, base, kCaptureFlag, 0);
  }
  rex::Call(ctx, base, ScreenItemPopupDraw);
}

PPC_FUNC(SceneDrawLevel) {
  rex::Args a(ctx, base);
  uint32_t level = a.u32(1);
  REX_WATCH_CALL();
  auto at = [&](uint32_t var) { return SceneVar(base, var) == level; };
  // Within a set, part 1 goes under part 0.
  constexpr uint32_t kFieldA[2] = {3120, 3133}, kFieldB[2] = {3144, 3155};
  for (uint32_t set = 0; set < 2; ++set) {
    // The set's base variable holds the level of part 0 and the one after it that of part 1: 3120
    // and 3121 for the first set.
    if (at(kFieldA[set] + 1)) rex::Call(ctx, base, ScenePointFieldADraw, 1u, set);
    if (at(kFieldA[set])) rex::Call(ctx, base, ScenePointFieldADraw, 0u, set);
  }
  for (uint32_t set = 0; set < 2; ++set) {
    if (at(kFieldB[set] + 1)) rex::Call(ctx, base, ScenePointFieldBDraw, 1u, set);
    if (at(kFieldB[set])) rex::Call(ctx, base, ScenePointFieldBDraw, 0u, set);
  }
  if (at(3017) && SceneVar(base, 3016) != 0) rex::Call(ctx, base, SceneDrawScreenFade);
  // One variable switches both drift sprite layers, while each has its own level. SceneFrame
  // updates the sprites even when this is zero.
  if (SceneVar(base, 3183) != 0) {
    if (at(3184)) rex::Call(ctx, base, SceneDriftSpritesDraw, 0u);
    if (at(3185)) rex::Call(ctx, base, SceneDriftSpritesDraw, 1u);
  }
  // Called with no test here, so the callee gets each level in turn and must pick out its own.
  rex::Call(ctx, base, SceneDrawEntryPair, level);
}
