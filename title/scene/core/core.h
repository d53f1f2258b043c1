#pragma once
// The scene frame, the picture entries and the multi-part textures: what their files share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/core/ppc_context.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"

PPC_EXTERN_FUNC(SceneEntryTransformBuild);  // (alpha): the entry's parts as placed quads in the work buffer
PPC_EXTERN_FUNC(SceneEntryHandlerMain);
PPC_EXTERN_FUNC(SceneEntryHandlerMainB);
PPC_EXTERN_FUNC(SceneEntryHandlerPlain);
PPC_EXTERN_FUNC(SceneEntryHandlerPlainB);
PPC_EXTERN_FUNC(SceneEntryHandlerTinted);
PPC_EXTERN_FUNC(SceneEntryHandlerTintedB);
PPC_EXTERN_FUNC(ScenePartsDrawPart);  // (slot, part, colour, mode): appends one part's quads

namespace quarn::scene {

inline constexpr uint32_t kSceneEntries = 8;
inline constexpr uint32_t kSceneEntryVar = 2600, kSceneEntryStride = 20;
inline constexpr uint32_t kSceneEntryKinds = 13;  // room of gSceneEntryTable
inline constexpr uint32_t kSceneTalkSteps = 20;

// Multi-part textures: slots 4..11, a table each.
inline constexpr uint32_t kPartsFirstSlot = 4, kPartsTextures = 8;
inline constexpr uint32_t kPartsMax = 110, kPartSideMax = 64;
inline constexpr uint32_t kPartCellBlockBytes = 0x370000;
inline constexpr uint32_t kPartListHeaderBytes = 16, kPartListEntryBytes = 16;
inline constexpr uint32_t kSceneWorkQuads = kSceneWorkBufferBytes / 36 / 4;  // 24,576

// The heap blocks of SceneInit, in the order they are taken.
inline constexpr uint32_t kSceneSpareBytes = 0x960, kScenePartByteBytes = 0x18000;
inline constexpr uint32_t kSceneListWorkBytes = 0x1C200, kSceneShardCellBytes = 0x75000;

// SceneEntryParams, word by word.
enum EntryWord : uint32_t {
  kEpX,
  kEpY,
  kEpAngle0,
  kEpAngle1,
  kEpAngle2,
  kEpScaleX,
  kEpScaleY,
  kEpSlot,
  kEpFade,
  kEpKind,
  kEpAlpha,
  kEpColour,
  kEpUnset,
  kEpIndex,
  kEpPair,
  kEpMask,
  kEpPose,
  kEpSelector,
  kEpBlink,
  kEpTalk,
};
inline uint32_t EntryParam(uint8_t* base, EntryWord w) { return rex::GuestRead32(base, gSceneEntryParams + 4 * w); }
inline void SetEntryParam(uint8_t* base, EntryWord w, uint32_t v) {
  rex::GuestWrite32(base, gSceneEntryParams + 4 * w, v);
}

uint32_t SceneVar(uint8_t* base, uint32_t n);
bool SceneFlag(PPCContext& ctx, uint8_t* base, uint32_t n);
inline float GuestFloat(uint8_t* base, uint32_t addr) { return rex::GuestReadF32(base, addr); }

// Logs a fault of the game data once per site (the key); the line is formatted only then.
bool FirstTimeFor(const std::string& key);
void LogOnce(const std::string& key, const std::string& line);
template <typename... A>
requires(sizeof...(A) > 0) void LogOnce(const std::string& key, fmt::format_string<A...> format, A&&... args) {
  auto* log = rex::log::Get("scene");
  if (log->should_log(rex::log::Level::kWarn) && FirstTimeFor(key)) {
    log->Write(rex::log::Level::kWarn, fmt::vformat(format, fmt::make_format_args(args...)));
  }
}

// One part of a part-list file, as the file gives it.
struct PartRecord {
  uint32_t tag = 0;
  uint32_t cells = 0;  // offset of the cell pairs from the start of the file
  uint16_t column = 0, row = 0, columns = 0, rows = 0;
};
struct PartList {
  uint16_t pivot_x = 0, pivot_y = 0;
  std::vector<PartRecord> parts;
};
// Reads a part-list file of `size` bytes (little-endian, unaligned). False, with the reason in
// `why`, when the header, a part record or a part's cell pairs lie outside the bytes, or a count
// or side is beyond the tables' room.
bool ReadPartList(const uint8_t* data, size_t size, PartList& out, std::string* why = nullptr);

}  // namespace quarn::scene
