// The scene's heap blocks, taken once at start-up, the mask-to-entry map and the helpers that the
// frame, entry and part files share.
#include <fmt/format.h>

#include <mutex>
#include <set>

#include "rex/core/call_watch.h"
#include "rex/core/log.h"
#include "rex/xapi/heap.h"
#include "title/scene/core/core.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace quarn::scene {

// Gives the scene code its access to script variables and flags, its one-time warnings, its
// part-list parser and its working memory. SceneInit stores the block pointers in guest globals,
// and the part code reads them from there, so it must run before parts can be set or drawn.
// ReadPartList works only on host memory and writes no guest table, which lets its caller check a
// whole list before changing anything.
uint32_t SceneVar(uint8_t* base, uint32_t n) {
  return rex::GuestRead32(base, rex::GuestRead32(base, gScriptVars) + 4 * n);
}

bool SceneFlag(PPCContext& ctx, uint8_t* base, uint32_t n) { return rex::Call(ctx, base, GameTestFlag, n).u32() != 0; }

// The set's insert reports whether the key was new, and the lock makes that test and the insertion
// one step across threads. Keys are kept until the process ends.
bool FirstTimeFor(const std::string& key) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  std::lock_guard lock(mutex);
  return logged.insert(key).second;
}

// The key alone decides: a later line with other numbers but the same key is dropped.
void LogOnce(const std::string& key, const std::string& line) {
  if (FirstTimeFor(key)) rex::log::Get("scene")->Write(rex::log::Level::kWarn, line);
}

namespace {

// Built byte by byte, so neither the host's byte order nor alignment matters: bytes 34 12 give
// 0x1234. The caller must have checked the range.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

bool Refuse(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

}  // namespace

// Cell offsets count from the start of data. Use out only after a true result, since a refusal
// inside the loop leaves it partly filled; why may be null.
bool ReadPartList(const uint8_t* data, size_t size, PartList& out, std::string* why) {
  out = {};
  if (size < kPartListHeaderBytes) return Refuse(why, fmt::format("{} bytes hold no header", size));
  uint32_t n = Le16(data);
  if (n > kPartsMax) return Refuse(why, fmt::format("{} parts, room for {}", n, kPartsMax));
  // The sum is made in 64 bits so that it cannot wrap and slip under the size.
  if (kPartListHeaderBytes + uint64_t(kPartListEntryBytes) * n > size)
    return Refuse(why, fmt::format("{} part records run past the {} bytes", n, size));
  out.pivot_x = uint16_t(Le16(data + 8));
  out.pivot_y = uint16_t(Le16(data + 10));
  out.parts.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = data + kPartListHeaderBytes + kPartListEntryBytes * i;
    PartRecord& p = out.parts[i];
    p.tag = Le32(e);
    p.cells = Le32(e + 4);
    p.column = uint16_t(Le16(e + 8));
    p.row = uint16_t(Le16(e + 10));
    p.columns = uint16_t(Le16(e + 12));
    p.rows = uint16_t(Le16(e + 14));
    // The cell tables give each part a square grid of this side, so a larger part would spill into
    // its neighbour's cells.
    if (p.columns > kPartSideMax || p.rows > kPartSideMax)
      return Refuse(why,
                    fmt::format("part {} is {} by {} cells, at most {} a side", i, p.columns, p.rows, kPartSideMax));
    uint64_t pairs = uint64_t(p.columns) * p.rows;
    // Each cell takes two bytes: a 3 by 2 part at offset 100 needs 12 bytes and fits a size of 112
    // exactly. A part with no cells may carry any offset, as nothing is read through it.
    if (pairs && uint64_t(p.cells) + 2 * pairs > size)
      return Refuse(why, fmt::format("the cells of part {} run past the {} bytes", i, size));
  }
  return true;
}

}  // namespace quarn::scene

using namespace quarn::scene;

// Each block is asked for on its own, zero-filled, in a fixed order; the pointers never change
// afterwards, not even across a game reset. A second call keeps the blocks it finds.
PPC_FUNC(SceneInit) {
  REX_WATCH_CALL();
  if (rex::GuestRead32(base, gSceneBuffers)) return;
  constexpr uint32_t kHeapZeroMemory = 8;
  uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
  // A refusal stores 0 and the remaining blocks are still requested. The part code tests its
  // pointers for 0 before use.
  auto take = [&](uint32_t pointer, uint32_t bytes) {
    uint32_t block = rex::Call(ctx, base, HeapAlloc, heap, kHeapZeroMemory, bytes);
    if (!block) rex::log::Get("scene")->error("SceneInit: the heap refused {} bytes; that layer draws nothing", bytes);
    rex::GuestWrite32(base, pointer, block);
  };
  take(gSceneVertexWork, kSceneWorkBufferBytes);
  take(gSceneSpareBlock, kSceneSpareBytes);
  take(gScenePartByteTable, kScenePartByteBytes);
  for (uint32_t t = 0; t < kPartsTextures; ++t) take(gScenePartMeshBlocks + 4 * t, kPartCellBlockBytes);
  take(gSceneListWork, kSceneListWorkBytes);
  take(gSceneShardCells, kSceneShardCellBytes);
}

// Bit i set alone gives i + 1, so 0x04 gives 3. Zero, several bits together or a bit above the
// eighth give 0.
PPC_FUNC(SceneMaskToIndex) {
  rex::Args a(ctx, base);
  uint32_t m = a.u32(1);
  uint32_t r = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (m == 1u << i) r = i + 1;
  }
  rex::Return(ctx, r);
}
