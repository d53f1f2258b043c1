// Picture entries: their blink timers and talk cycle, the parameter block each is drawn through,
// the six handlers of gSceneEntryTable and the extra layer of slot 28 over the main kinds.
#include <fmt/format.h>

#include <algorithm>

#include "rex/core/call_watch.h"
#include "rex/core/function_table.h"
#include "title/render2d/globals.h"
#include "title/render2d/render2d.h"
#include "title/scene/core/core.h"
#include "title/scene/image_data.h"
#include "title/script/globals.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "title/sound/globals.h"

using namespace quarn::scene;

namespace {

// Turns picture entries' script variables into drawn quads. SceneDrawEntry copies one entry's
// variables into the shared parameter block and calls the handler of its kind; the handler picks
// the animation frames, has SceneEntryTransformBuild place the parts in the shared vertex buffer,
// and draws the result. Block and buffer hold one entry at a time, so an entry has to be finished
// before the next begins. SceneEntryTimerUpdate advances the blink and talk state separately, and
// LaySceneCoreData has to lay the handler and talk tables before any of this runs.
constexpr uint32_t kTalkFlag = 1200, kGreyFlag = 2440;
constexpr uint32_t kSpeakersVar = 1000, kTextModeVar = 1012, kTalkFrozenBit = 4;
// 255 in the blink or talk variable leaves the frame to the timers; any other value is itself the
// frame, for whichever entry is drawn.
constexpr uint32_t kBlinkVar = 2878, kTalkVar = 2879, kOwnFrame = 255;
constexpr uint32_t kEntrySlotVar = 1850, kEntryOffsetVar = 1220;
constexpr uint32_t kLayerAnchorXVar = 2861, kLayerAnchorYVar = 2862, kLayerSwitchVar = 2863, kLayerScaleVar = 2864;
// Slot 28 holds the extra layer's image, slot 18 the second texture of the tinted kinds.
constexpr uint32_t kLayerSlot = 28, kPatternSlot = 18;
constexpr uint32_t kVoiceChannelStart = gSoundChannels.addr + 2 * 136;

// One block holds the eight countdowns and then the eight blink frames: entry 2 has its countdown
// at byte 8 and its frame at byte 40.
uint32_t Countdown(uint32_t k) { return gSceneEntryTimers + 4 * k; }
uint32_t BlinkFrame(uint32_t k) { return gSceneEntryTimers + 4 * (kSceneEntries + k); }

// The result is shifted into the top byte of a colour, where 256 would lose its only bit and turn
// fully transparent. A negative alpha is a huge unsigned number and so becomes 255.
uint32_t ClampAlpha(uint32_t a) { return a > 255 ? 255 : a; }

// The faded kinds' alpha: the signed product, wrapping as the console's multiply does.
uint32_t FadedAlpha(uint8_t* base) {
  // Multiplied unsigned, so that wrapping is well defined, then divided signed, which rounds
  // toward zero. Alpha 255 with fade 128 gives 32640 / 256 = 127, and with fade 255 it gives 254;
  // a fade of 256 would leave alpha as it is.
  int32_t product = int32_t(EntryParam(base, kEpAlpha) * EntryParam(base, kEpFade));
  return uint32_t(product / 256);
}

// Rotation stage about one axis: matrix `axis`, each point entering at the fixed depth.
void Rotate(PPCContext& ctx, uint8_t* base, uint32_t axis, int32_t angle, uint32_t vertices, uint32_t count) {
  if (angle == 0) return;
  rex::Call(ctx, base, DrawSetRotationMatrix, axis, axis, angle);
  const float depth = GuestFloat(base, gDrawConstDepth);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = vertices + 36 * i;
    // The depth is passed by address along with x and y, so it is set afresh for each point and
    // nothing carries over from the one before.
    rex::GuestWriteF32(base, gSceneTransformDepth, depth);
    rex::Call(ctx, base, DrawTransformPoints, axis, v, v + 4, uint32_t(gSceneTransformDepth));
  }
}

// Rotations do not commute, so the order of axes 1, 0, 2 is part of how an entry looks. The points
// have to be relative to the pivot by now, since each turn is about the origin.
void RotateAll(PPCContext& ctx, uint8_t* base, uint32_t vertices, uint32_t count) {
  Rotate(ctx, base, 1, int32_t(EntryParam(base, kEpAngle1)), vertices, count);
  Rotate(ctx, base, 0, int32_t(EntryParam(base, kEpAngle0)), vertices, count);
  Rotate(ctx, base, 2, int32_t(EntryParam(base, kEpAngle2)), vertices, count);
}

// Scale words are thousandths, so 1000 leaves the size alone. 0 stands for no scaling too, and
// does not shrink the picture to nothing.
bool Scaled(uint32_t word) { return word != 0 && word != 1000; }

// The quads of the last build, each as its own two-triangle strip; with `visible_only` those wholly
// off screen are left out.
void DrawQuads(PPCContext& ctx, uint8_t* base, bool visible_only) {
  uint32_t slot = EntryParam(base, kEpSlot), pair = EntryParam(base, kEpPair);
  uint32_t work = rex::GuestRead32(base, gSceneVertexWork), modes = rex::GuestRead32(base, gScenePartByteTable);
  rex::Call(ctx, base, DrawBindSlot, slot);
  uint32_t quads = rex::GuestRead32(base, gSceneQuadCount);
  for (uint32_t q = 0; q < quads; ++q) {
    // A quad is four vertices of 36 bytes, 144 in all, and its mode is the first of four bytes in
    // the other table. Both are indexed by q, so skipping a quad does not shift the pairing.
    uint32_t v = work + 36 * 4 * q;
    if (visible_only && rex::Call(ctx, base, DrawSetVertexColours, v, 4u).u32() == 0) continue;
    // A non-zero byte forces pair 1 for this quad, even where the entry's grey flag has chosen
    // pair 0.
    uint32_t p = rex::GuestRead8(base, modes + 4 * q) ? 1 : pair;
    rex::Call(ctx, base, DrawStrip, slot, v, 2u, p);
  }
}

void DrawExtraLayer(PPCContext& ctx, uint8_t* base, uint32_t alpha) {
  uint32_t k = EntryParam(base, kEpIndex) & 7;
  // Bit k of the switch variable turns the layer on for entry k, by the masks LaySceneCoreData
  // lays: entry 3 needs the value 8 in it.
  if ((SceneVar(base, kLayerSwitchVar) & rex::GuestRead32(base, gSceneExtraLayerMasks + 4 * k)) == 0) return;
  // This overwrites the first four vertices of the work buffer, so the entry's own quads must
  // already have been drawn.
  rex::Call(ctx, base, SceneEntryLayerTransformDraw, alpha);
  rex::Call(ctx, base, DrawBindSlot, kLayerSlot);
  rex::Call(ctx, base, DrawStrip, kLayerSlot, rex::GuestRead32(base, gSceneVertexWork), 2u, EntryParam(base, kEpPair));
}

// The variant is passed as the mode, so 0 binds pair 2 and 1 binds pair 3. The fade acts twice, in
// the vertex alpha and as the level, where 255 gives a level value of 0.
void DrawTinted(PPCContext& ctx, uint8_t* base, uint32_t variant) {
  uint32_t fade = EntryParam(base, kEpFade);
  if (fade == 0) return;
  rex::Call(ctx, base, SceneEntryAnimFrames);
  rex::Call(ctx, base, SceneEntryTransformBuild, FadedAlpha(base));
  // Binds both textures, the pair and the level but draws nothing; the strips after it rely on
  // that state.
  rex::Call(ctx, base, DrawSlotRectShadedE, EntryParam(base, kEpSlot), kPatternSlot, variant, fade);
  uint32_t work = rex::GuestRead32(base, gSceneVertexWork), quads = rex::GuestRead32(base, gSceneQuadCount);
  for (uint32_t q = 0; q < quads; ++q) rex::Call(ctx, base, DrawStripSlotCoords, kPatternSlot, work + 36 * 4 * q, 2u);
}

}  // namespace

PPC_FUNC(SceneEntryTimerUpdate) {
  for (uint32_t k = 0; k < kSceneEntries; ++k) {
    uint32_t n = rex::GuestRead32(base, Countdown(k));
    // A countdown of n runs for n + 1 updates, because the change comes on the update that finds
    // 0. The 4 set below thus holds a frame for five.
    if (n != 0) {
      rex::GuestWrite32(base, Countdown(k), n - 1);
      continue;
    }
    rex::GuestWrite32(base, Countdown(k), 4);
    uint32_t f = rex::GuestRead32(base, BlinkFrame(k)) + 1;
    // Frames go 0, 1, 2 and back to 0. On the return a draw below 95 replaces the short wait with
    // one of 200 or more; otherwise the 4 set above stands and the next blink follows at once.
    if (f >= 3) {  // a frame the timers never hold counts as a blink's end
      f = 0;
      if (rex::Call(ctx, base, GameRandom, 100).s32() < 95)
        rex::GuestWrite32(base, Countdown(k), 200 + rex::Call(ctx, base, GameRandom, 230).u32());
    }
    rex::GuestWrite32(base, BlinkFrame(k), f);
  }
  if (!SceneFlag(ctx, base, kTalkFlag)) {
    // Parked on the last step with no wait left, so that the first update after the flag is set
    // wraps to step 0 and starts the cycle from its beginning.
    rex::GuestWrite32(base, gSceneTalkStep, kSceneTalkSteps - 1);
    rex::GuestWrite32(base, gSceneTalkCountdown, 0);
    return;
  }
  // While this bit is set the step and its countdown keep their values, and the cycle later goes
  // on from there.
  if (SceneVar(base, kTextModeVar) & kTalkFrozenBit) return;
  uint32_t n = rex::GuestRead32(base, gSceneTalkCountdown);
  if (n != 0) return rex::GuestWrite32(base, gSceneTalkCountdown, n - 1);
  uint32_t step = rex::GuestRead32(base, gSceneTalkStep) + 1;
  if (step >= kSceneTalkSteps) step = 0;
  rex::GuestWrite32(base, gSceneTalkStep, step);
  // The second word of the step is its wait, so a step with 4 lasts five updates.
  rex::GuestWrite32(base, gSceneTalkCountdown, rex::GuestRead32(base, gSceneTalkStepTable + 8 * step + 4));
}

PPC_FUNC(SceneEntryAnimFrames) {
  uint32_t k = EntryParam(base, kEpIndex) & 7;
  uint32_t blink = SceneVar(base, kBlinkVar);
  SetEntryParam(base, kEpBlink, blink != kOwnFrame ? blink : rex::GuestRead32(base, BlinkFrame(k)));
  uint32_t talk = SceneVar(base, kTalkVar);
  if (talk == kOwnFrame) {
    uint32_t level = rex::GuestRead32(base, gSceneTalkLevel);
    // Without a voice number the stored level is not used: the sound channel decides, giving 2
    // while its start word is not -1 and 0 otherwise.
    if (int32_t(rex::GuestRead32(base, gMsgVoiceNumber)) == -1)
      level = int32_t(rex::GuestRead32(base, kVoiceChannelStart)) != -1 ? 2 : 0;
    // The entry talks only if the talk flag is set, its bit in the speakers variable is on, no
    // message skip is under way and the level is not 0. Failing any of these, the frame stays 0.
    talk = 0;
    if (SceneFlag(ctx, base, kTalkFlag) && (SceneVar(base, kSpeakersVar) >> k & 1) &&
        rex::GuestRead32(base, gMsgSkipFrame) == 0 && level != 0) {
      uint32_t step = std::min(rex::GuestRead32(base, gSceneTalkStep), kSceneTalkSteps - 1);
      // The level caps how far the cycle goes: at level 2, a step with frame 3 shows frame 2 and
      // one with frame 1 is unchanged.
      talk = std::min(level, rex::GuestRead32(base, gSceneTalkStepTable + 8 * step));
    }
  }
  SetEntryParam(base, kEpTalk, talk);
}

// The handler kind comes from a script variable: a kind the table does not hold is refused.
PPC_FUNC(SceneDrawEntry) {
  REX_WATCH_CALL();
  rex::Args a(ctx, base);
  uint32_t k = a.u32(1);
  if (k >= kSceneEntries) return;
  // Entry 3 reads its block from variable 2660, its offsets from 1226 and 1227, its slot from 1853
  // and its grey flag from 2443.
  const uint32_t v = kSceneEntryVar + kSceneEntryStride * k;
  auto var = [&](uint32_t i) { return SceneVar(base, v + i); };
  SetEntryParam(base, kEpIndex, k);
  // Both frames start at 0 here; the handlers fill them in through SceneEntryAnimFrames.
  SetEntryParam(base, kEpTalk, 0);
  SetEntryParam(base, kEpBlink, 0);
  SetEntryParam(base, kEpX, var(0) + SceneVar(base, kEntryOffsetVar + 2 * k));
  SetEntryParam(base, kEpY, var(1) + SceneVar(base, kEntryOffsetVar + 2 * k + 1));
  SetEntryParam(base, kEpAngle0, var(2));
  SetEntryParam(base, kEpAngle1, var(3));
  SetEntryParam(base, kEpAngle2, var(4));
  SetEntryParam(base, kEpScaleX, var(5));
  SetEntryParam(base, kEpScaleY, var(6));
  SetEntryParam(base, kEpSlot, SceneVar(base, kEntrySlotVar + k));
  SetEntryParam(base, kEpFade, var(14));
  SetEntryParam(base, kEpKind, var(15));
  SetEntryParam(base, kEpAlpha, var(7));
  SetEntryParam(base, kEpColour, var(8));
  SetEntryParam(base, kEpUnset, var(9));
  SetEntryParam(base, kEpPair, SceneFlag(ctx, base, kGreyFlag + k) ? 0 : 1);
  SetEntryParam(base, kEpMask, var(11));
  SetEntryParam(base, kEpPose, var(12));
  SetEntryParam(base, kEpSelector, var(13));
  uint32_t kind = var(15);
  // Kinds 6 to 12 are within the table but hold 0, so they are refused by the same test as kinds
  // beyond it.
  uint32_t handler = kind < kSceneEntryKinds ? rex::GuestRead32(base, gSceneEntryTable + 4 * kind) : 0;
  if (!handler) {
    LogOnce("SceneDrawEntry-kind", "SceneDrawEntry: entry {} names handler kind {}, which has no handler; not drawn", k,
            kind);
    return;
  }
  rex::CallIndirect(ctx, base, handler);
}

PPC_FUNC(SceneEntryTransformBuild) {
  rex::Args a(ctx, base);
  // The alpha is added to the colour word, so that word has to keep to its low 24 bits for the
  // alpha to come out as given.
  uint32_t colour = (ClampAlpha(a.u32(1)) << 24) + EntryParam(base, kEpColour);
  int32_t slot = int32_t(EntryParam(base, kEpSlot));
  rex::Call(ctx, base, ScenePartsDraw, slot, EntryParam(base, kEpMask), EntryParam(base, kEpPose),
            EntryParam(base, kEpBlink), EntryParam(base, kEpTalk), EntryParam(base, kEpSelector), colour);
  uint32_t count = rex::GuestRead32(base, gSceneVertexCount);
  // Unsigned on purpose: slot 3 becomes 4294967295 and fails the range test below, just as slot 12
  // does with 8.
  uint32_t t = uint32_t(slot) - kPartsFirstSlot;
  uint32_t work = rex::GuestRead32(base, gSceneVertexWork);
  if (count == 0 || t >= kPartsTextures || !work) return;
  const float px = GuestFloat(base, gScenePartPivots + 8 * t), py = GuestFloat(base, gScenePartPivots + 8 * t + 4);
  const float unit = GuestFloat(base, gDrawConstScaleUnit);
  const uint32_t sx = EntryParam(base, kEpScaleX), sy = EntryParam(base, kEpScaleY);
  const float fx = float(int32_t(sx)) * unit, fy = float(int32_t(sy)) * unit;
  // Pivot, scale, rotation and position apply in this order, so that the pivot is the fixed point
  // of scaling and turning. A vertex at x 110 with pivot 100 and scale 500 becomes 10, then 5, and
  // only after the rotation is the entry's position added.
  for (uint32_t i = 0; i < count; ++i) {
    auto& vx = rex::GuestRef<DrawVertex>(base, work + 36 * i);
    float x = vx.x - px, y = vx.y - py;
    if (Scaled(sx)) x *= fx;
    if (Scaled(sy)) y *= fy;
    vx.x = x;
    vx.y = y;
  }
  RotateAll(ctx, base, work, count);
  const double offset = GuestFloat(base, gDrawConstHalfPixel);
  // The subtraction is done in double and rounded to float once, which keeps the offset from being
  // lost to an earlier rounding of a large position.
  const float dx = float(double(int32_t(EntryParam(base, kEpX))) - offset);
  const float dy = float(double(int32_t(EntryParam(base, kEpY))) - offset);
  for (uint32_t i = 0; i < count; ++i) {
    auto& vx = rex::GuestRef<DrawVertex>(base, work + 36 * i);
    vx.x = vx.x + dx;
    vx.y = vx.y + dy;
  }
}

// Writes the layer's square as four vertices in strip order; the drawing itself is left to
// DrawExtraLayer. The steps are those of SceneEntryTransformBuild, with the anchor variables in
// place of a pivot.
PPC_FUNC(SceneEntryLayerTransformDraw) {
  rex::Args a(ctx, base);
  uint32_t work = rex::GuestRead32(base, gSceneVertexWork);
  if (!work) return;
  uint32_t colour = (ClampAlpha(a.u32(1)) << 24) + EntryParam(base, kEpColour);
  const float lo = GuestFloat(base, gSceneConstLayerLo), hi = GuestFloat(base, gSceneConstLayerHi);
  const float z = GuestFloat(base, gDrawConstDepth), w = GuestFloat(base, gDrawConstUnit);
  const float unit = GuestFloat(base, gDrawConstScaleUnit);
  const float ax = float(int32_t(SceneVar(base, kLayerAnchorXVar))),
              ay = float(int32_t(SceneVar(base, kLayerAnchorYVar)));
  const float s = float(int32_t(SceneVar(base, kLayerScaleVar))) * unit;
  const uint32_t sx = EntryParam(base, kEpScaleX), sy = EntryParam(base, kEpScaleY);
  // The layer's scale and the entry's multiply: 500 and 2000 give 0.5 * 2 = 1. An entry scale of 0
  // counts as unscaled here too, but a layer scale of 0 shrinks the square to a point.
  const float fx = Scaled(sx) ? float(int32_t(sx)) * s * unit : s;
  const float fy = Scaled(sy) ? float(int32_t(sy)) * s * unit : s;
  // The last two columns are texture coordinates. The depth and unit constants double as the low
  // and high ends, so changing either would move the image on the square as well as the vertices'
  // z or w.
  const float corners[4][4] = {{lo, lo, z, z}, {lo, hi, z, w}, {hi, lo, w, z}, {hi, hi, w, w}};
  for (uint32_t k = 0; k < 4; ++k) {
    auto& vx = rex::GuestRef<DrawVertex>(base, work + 36 * k);
    vx.x = (corners[k][0] - ax) * fx;
    vx.y = (corners[k][1] - ay) * fy;
    vx.z = z;
    vx.w = w;
    vx.colour = colour;
    vx.tu0 = corners[k][2];
    vx.tv0 = corners[k][3];
  }
  RotateAll(ctx, base, work, 4);
  const float c = GuestFloat(base, gDrawConstHalfPixel);
  const float dx = float(int32_t(EntryParam(base, kEpX))) - c, dy = float(int32_t(EntryParam(base, kEpY))) - c;
  for (uint32_t k = 0; k < 4; ++k) {
    auto& vx = rex::GuestRef<DrawVertex>(base, work + 36 * k);
    vx.x = vx.x + dx;
    vx.y = vx.y + dy;
  }
}

PPC_FUNC(SceneEntryHandlerMain) {
  rex::Call(ctx, base, SceneEntryAnimFrames);
  rex::Call(ctx, base, SceneEntryTransformBuild, EntryParam(base, kEpAlpha));
  DrawQuads(ctx, base, true);
  DrawExtraLayer(ctx, base, EntryParam(base, kEpAlpha));
}

PPC_FUNC(SceneEntryHandlerMainB) {
  if (EntryParam(base, kEpFade) == 0) return;
  // Worked out once and given to both the parts and the extra layer, so the two fade together.
  uint32_t alpha = FadedAlpha(base);
  rex::Call(ctx, base, SceneEntryAnimFrames);
  rex::Call(ctx, base, SceneEntryTransformBuild, alpha);
  DrawQuads(ctx, base, true);
  DrawExtraLayer(ctx, base, alpha);
}

// The plain kinds are the main ones without the extra layer.
PPC_FUNC(SceneEntryHandlerPlain) {
  rex::Call(ctx, base, SceneEntryAnimFrames);
  rex::Call(ctx, base, SceneEntryTransformBuild, EntryParam(base, kEpAlpha));
  DrawQuads(ctx, base, true);
}

PPC_FUNC(SceneEntryHandlerPlainB) {
  if (EntryParam(base, kEpFade) == 0) return;
  rex::Call(ctx, base, SceneEntryAnimFrames);
  rex::Call(ctx, base, SceneEntryTransformBuild, FadedAlpha(base));
  DrawQuads(ctx, base, true);
}

PPC_FUNC(SceneEntryHandlerTinted) { DrawTinted(ctx, base, 0); }
PPC_FUNC(SceneEntryHandlerTintedB) { DrawTinted(ctx, base, 1); }

// The image data of the entries and multi-part textures lies here, beside the handlers it names, so
// that it links wherever they do.
namespace quarn::scene {

namespace {

// Kinds 0..5; the others hold no handler.
PPCFunc* const kEntryHandlers[] = {SceneEntryHandlerMain,   SceneEntryHandlerMainB,  SceneEntryHandlerPlain,
                                   SceneEntryHandlerPlainB, SceneEntryHandlerTinted, SceneEntryHandlerTintedB};

// Talk frame and frames held, step by step: the mouth opens and closes in uneven beats.
constexpr uint32_t kTalkSteps[kSceneTalkSteps][2] = {
    {1, 4}, {2, 4}, {3, 5}, {2, 3}, {1, 4}, {0, 3}, {2, 4}, {3, 4}, {1, 3}, {0, 4},
    {1, 5}, {3, 4}, {2, 3}, {0, 3}, {2, 4}, {1, 4}, {3, 3}, {2, 5}, {1, 4}, {0, 4},
};

}  // namespace

void LaySceneCoreData(uint8_t* base) {
  // The position in the handler array is the kind number that scripts use, so new handlers go at
  // the end, up to the 13 the table has room for.
  static_assert(std::size(kEntryHandlers) <= kSceneEntryKinds && gSceneEntryTable.size == 4 * kSceneEntryKinds);
  for (uint32_t k = 0; k < kSceneEntryKinds; ++k) {
    // Kinds without a handler are written as 0, the value by which SceneDrawEntry recognises them.
    uint32_t f = k < std::size(kEntryHandlers) ? rex::GuestAddressOf(base, kEntryHandlers[k]) : 0;
    rex::GuestWrite32(base, gSceneEntryTable + 4 * k, f);
  }
  for (uint32_t s = 0; s < kSceneTalkSteps; ++s) {
    rex::GuestWrite32(base, gSceneTalkStepTable + 8 * s, kTalkSteps[s][0]);
    rex::GuestWrite32(base, gSceneTalkStepTable + 8 * s + 4, kTalkSteps[s][1]);
  }
  for (uint32_t k = 0; k < kSceneEntries; ++k) rex::GuestWrite32(base, gSceneExtraLayerMasks + 4 * k, 1u << k);
  // The same parked state that SceneEntryTimerUpdate sets while nobody talks, so the first step
  // taken is step 0.
  rex::GuestWrite32(base, gSceneTalkStep, kSceneTalkSteps - 1);
  // Thousandths, for the entries' scale words.
  rex::GuestWriteF32(base, gDrawConstScaleUnit, 0.001f);
  // Sheets of 16-pixel cells, each with a one-texel border of its own edge (18 texels a cell);
  // no real cell lies at a negative coordinate.
  rex::GuestWriteF32(base, gSceneConstCellSize, 16.0f);
  rex::GuestWriteF32(base, gSceneConstCellStep, 18.0f);
  rex::GuestWriteF32(base, gSceneConstEmptyCell, -1.0f);
  // The extra layer: a 256-pixel square at scale 1000.
  rex::GuestWriteF32(base, gSceneConstLayerLo, 0.0f);
  rex::GuestWriteF32(base, gSceneConstLayerHi, 256.0f);
}

}  // namespace quarn::scene
