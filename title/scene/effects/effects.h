#pragma once
// The effect slots: the parameter block their handlers read, the order of the handler table, the
// wave lists and the shard records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/ppc_context.h"
#include "title/scene/globals.h"

// The handlers of gSceneEffectTable, in table order (SceneEffectHandler below).
PPC_EXTERN_FUNC(SceneEffectPlain);
PPC_EXTERN_FUNC(SceneEffectFade);
PPC_EXTERN_FUNC(SceneEffectEchoOut);
PPC_EXTERN_FUNC(SceneEffectEchoIn);
PPC_EXTERN_FUNC(SceneEffectMaskBlendA);
PPC_EXTERN_FUNC(SceneEffectMaskBlendB);
PPC_EXTERN_FUNC(SceneEffectShadeA);
PPC_EXTERN_FUNC(SceneEffectShadeB);
PPC_EXTERN_FUNC(SceneEffectHandlerPrimitive);
PPC_EXTERN_FUNC(SceneEffectColumnStrips);
PPC_EXTERN_FUNC(SceneEffectColumnStripsFromRight);
PPC_EXTERN_FUNC(SceneEffectRowStrips);
PPC_EXTERN_FUNC(SceneEffectRowStripsFromBottom);
PPC_EXTERN_FUNC(SceneEffectColumnStripsFromEdges);
PPC_EXTERN_FUNC(SceneEffectColumnStripsFromCentre);
PPC_EXTERN_FUNC(SceneEffectRowStripsFromEdges);
PPC_EXTERN_FUNC(SceneEffectRowStripsFromCentre);
PPC_EXTERN_FUNC(SceneEffectSoftBox);
PPC_EXTERN_FUNC(SceneEffectHandlerTransformA);
PPC_EXTERN_FUNC(SceneEffectHandlerTransformB);
// SceneEffectShards and SceneEffectListA are declared in scene.h.

PPC_EXTERN_FUNC(SceneEffectTransformDraw);  // (texture slot, alpha): the cells into gSceneVertexWork

namespace quarn::scene {

// The one effect parameter block, shared by every slot and handler; never cleared.
struct SceneEffectParams {
  rex::be<int32_t> x, y;               // view position plus the slot's offset
  rex::be<int32_t> areaX, areaY;       // area corner without the offset
  rex::be<int32_t> areaLeft, areaTop;  // area corner plus the offset
  rex::be<int32_t> areaW, areaH;
  rex::be<int32_t> zoom;
  rex::be<int32_t> texture;
  rex::be<int32_t> progress;
  rex::be<int32_t> handler;
  rex::be<int32_t> selector;
  rex::be<int32_t> viewMode;
  rex::be<int32_t> angle;
  rex::be<int32_t> clipW, clipH;
  rex::be<int32_t> picW, picH, pic2W, pic2H;
  rex::be<int32_t> srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH;
  rex::be<int32_t> src2X, src2Y, src2W, src2H, dst2X, dst2Y, dst2W, dst2H;
  rex::be<int32_t> texture2;
};
static_assert(sizeof(SceneEffectParams) == gSceneEffectParams.size);
static_assert(offsetof(SceneEffectParams, texture) == 36 && offsetof(SceneEffectParams, progress) == 40);
static_assert(offsetof(SceneEffectParams, srcX) == 84 && offsetof(SceneEffectParams, dstX) == 100);
static_assert(offsetof(SceneEffectParams, dstH) == 112 && offsetof(SceneEffectParams, texture2) == 148);

// Indexes of gSceneEffectTable: the slot's handler word names one.
enum SceneEffectHandler : uint32_t {
  kSceneEffectPlain,
  kSceneEffectFade,
  kSceneEffectEchoOut,
  kSceneEffectEchoIn,
  kSceneEffectMaskBlendA,
  kSceneEffectMaskBlendB,
  kSceneEffectShadeA,
  kSceneEffectShadeB,
  kSceneEffectRotatedGrid,
  kSceneEffectColumnStrips,
  kSceneEffectColumnStripsFromRight,
  kSceneEffectRowStrips,
  kSceneEffectRowStripsFromBottom,
  kSceneEffectColumnStripsFromEdges,
  kSceneEffectColumnStripsFromCentre,
  kSceneEffectRowStripsFromEdges,
  kSceneEffectRowStripsFromCentre,
  kSceneEffectSoftBox,
  kSceneEffectTransformA,
  kSceneEffectTransformB,
  kSceneEffectShards,
  kSceneEffectListA,
  kSceneEffectHandlerCount,
};
static_assert(gSceneEffectTable.size == 4 * kSceneEffectHandlerCount);

// Effect slot k: script variables 2400 + 20k on, word by word.
inline constexpr uint32_t kSceneEffectSlots = 4;
inline constexpr uint32_t kVarSlotBase = 2400, kVarSlotStride = 20;
enum SceneEffectSlotWord : uint32_t {
  kSlotX = 0,
  kSlotY = 1,
  kSlotAreaX = 2,
  kSlotAreaY = 3,
  kSlotZoom = 4,
  kSlotAreaW = 5,
  kSlotAreaH = 6,
  kSlotLevel = 8,
  kSlotViewMode = 9,
  kSlotProgress = 10,
  kSlotHandler = 11,
  kSlotAngle = 12,
};
inline constexpr uint32_t kVarSlotOffset = 1200;   // x, y offset of slot k at 1200 + 2k
inline constexpr uint32_t kVarSlotTexture = 1800;  // texture slot of slot k at 1800 + k
inline constexpr uint32_t kVarSelectorA = 2580, kVarSelectorB = 2581;
inline constexpr uint32_t kVarSlotClip = 2582;    // clip width, height of slot k at 2582 + 2k
inline constexpr uint32_t kFlagSlotShown = 2400;  // game flag 2400 + k
inline constexpr uint32_t kFlagShardsVisible = 2480;
inline constexpr uint32_t kMaskTextureSlot = 18;  // the mask picture of the mask blends

// The wave lists.
struct SceneListRecord {
  rex::be<int32_t> edges;  // 1 left, 2 right, 4 top, 8 bottom
  rex::be<int32_t> amplitude;
  rex::be<int32_t> speed;
  rex::be<int32_t> phase;
  rex::be<int32_t> step;
};
static_assert(sizeof(SceneListRecord) == 20);
inline constexpr uint32_t kSceneListCapacity = 20;
static_assert(gSceneListA.size == kSceneListCapacity * sizeof(SceneListRecord));
static_assert(gSceneListB.size == gSceneListA.size);
inline constexpr uint32_t kMeshColumns = 160, kMeshRows = 90;
inline constexpr uint32_t kListWorkBytes = kMeshColumns * kMeshRows * 8;
static_assert(kListWorkBytes == 0x1C200);

// The shatter effect.
struct SceneShard {
  rex::be<int32_t> alpha;  // 256 opaque, 0 gone
  rex::be<float> tex[6];   // u, v of vertices 0, 1, 2, as fractions of the allocated size
  rex::be<float> vert[6];  // x, y of vertices 0, 1, 2 from the centre
  rex::be<float> centreX, centreY;
  rex::be<float> posX, posY;
  rex::be<int32_t> angle[3];
  rex::be<int32_t> spin[3];
  rex::be<float> velX, velY;
  rex::be<int32_t> fadeStart;
};
static_assert(sizeof(SceneShard) == 26 * 4);
inline constexpr uint32_t kShardColumns = 64, kShardRows = 36;
inline constexpr uint32_t kShardCount = 2 * kShardColumns * kShardRows;
inline constexpr uint32_t kShardCellsBytes = kShardCount * sizeof(SceneShard);
static_assert(kShardCount == 4608 && kShardCellsBytes == 0x75000);

// gSceneVertexWork holds this many DrawVertex records.
inline constexpr uint32_t kVertexWorkVertices = 0x360000 / 36;

// Values of the effects' image constants.
inline constexpr float kCellEdge = 30.0f;
inline constexpr float kZoomUnit = 1.0f / 1000.0f;
inline constexpr float kWaveUnit = 1.0f / 65536.0f;
inline constexpr float kMeshColumnStep = 1.0f / 159.0f;
inline constexpr float kMeshRowStep = 1.0f / 89.0f;
// Shard speeds from -9.375 to just under +9.375 pixels a frame.
inline constexpr float kShardSpeedScale = 1.0f / 64.0f;
inline constexpr float kShardSpeedOffset = 9.375f;

namespace effects {

inline rex::log::Logger* Log() { return rex::log::Get("scene"); }
// Logs an error once for each key (the operation and what was wrong with it); the line is
// formatted only then.
bool FirstTimeFor(const std::string& key);
void LogOnce(const std::string& key, const std::string& message);
template <typename... A>
requires(sizeof...(A) > 0) void LogOnce(const std::string& key, fmt::format_string<A...> format, A&&... args) {
  if (Log()->should_log(rex::log::Level::kError) && FirstTimeFor(key)) {
    Log()->Write(rex::log::Level::kError, fmt::vformat(format, fmt::make_format_args(args...)));
  }
}

inline SceneEffectParams& Params(uint8_t* base) { return rex::GuestRef<SceneEffectParams>(base, gSceneEffectParams); }
int32_t Var(uint8_t* base, uint32_t n);
float ImageFloat(uint8_t* base, uint32_t addr);

// The record of texture slot `slot`, or 0 outside 0-199 (or before the table exists).
uint32_t SlotRecord(uint8_t* base, int32_t slot);

// 32-bit signed arithmetic as the console does it: wrapping sums and products, quotients toward
// zero, and a quotient of 0 for a zero divisor.
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t Mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t Div(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return int32_t(0u - uint32_t(a));
  return a / b;
}

}  // namespace effects
}  // namespace quarn::scene
