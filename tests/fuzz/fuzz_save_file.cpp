// The save file image as a package read lays it in guest memory: verification, repair,
// unpacking into the live state and slot records, and a slot applied as the snapshot.
//
// Input: one mode byte, then the first bytes of the file image (the rest is zero). Mode bit 0
// rewrites the six check bytes so that any content gets past verification to the unpacking.
//
// Every pass of the whole-file calls (verify, repair, unpack) walks all 6.4 MB of the image, at
// some 40 ms an input under the sanitizers, and none of them indexes by what the file holds.
// So each input goes where the file's contents are read: its system block and slot records are
// put where unpacking the file puts them and unpacked, checked and applied from there; and one
// input in kWholeFileEvery (chosen by a hash of its bytes, so that a saved input replays alike)
// also takes the whole-file path.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rex/core/endian.h"
#include "rex/core/guest.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/script/thread.h"
#include "title/shell/globals.h"
#include "title/shell/image_data.h"
#include "title/shell/save.h"
#include "title/shell/shell.h"

namespace {

using namespace quarn::shell;

constexpr uint32_t kMainThreadVar = 1704;
constexpr int kAppliedSlots = 3;
constexpr uint32_t kWholeFileEvery = 256;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "fuzz_save_file: %s\n", what);
  std::abort();
}

struct Env {
  quarn::test::GuestEnv env;
  uint8_t* base = env.base();
  uint32_t thread = 0;

  Env() {
    quarn::test::LoadBuiltImage(env);
    env.Call(GameAllocState);
    env.Call(GameSaveInit);
    thread = env.heap().Alloc(sizeof(ScriptThread), true);
  }
  uint32_t Word(const rex::GuestGlobal& g) { return env.Read32(g.addr); }
  uint8_t* Image() { return rex::GuestHost(base, Word(gSaveFileBuffer)); }
  // The main script thread, reset each run so one input cannot steer the next.
  void ResetThread() {
    std::memset(rex::GuestHost(base, thread), 0, sizeof(ScriptThread));
    auto& th = rex::GuestRef<ScriptThread>(base, thread);
    th.group_slot = (4u << 16) | 0u;
    env.Write32(Word(gScriptVars) + 4 * kMainThreadVar, thread);
  }
};

Env& Get() {
  static Env* e = new Env;
  return *e;
}

// The check bytes of the sections, from the image's first n bytes (the rest is zero).
__attribute__((no_sanitize("coverage"))) void Reseal(uint8_t* img, size_t n) {
  const uint32_t offsets[3] = {savefile::kSystemOffset, savefile::kSlotsOffset, savefile::kThumbsOffset};
  const uint32_t sizes[3] = {savefile::kSystemBytes, savefile::kSlotsBytes, savefile::kThumbsBytes};
  for (int s = 0; s < 3; ++s) {
    uint32_t sum = 0;
    uint8_t x = 0;
    for (uint32_t i = offsets[s]; i < offsets[s] + sizes[s] && i < n; ++i) {
      sum += img[i];
      x ^= img[i];
    }
    img[2 * s] = uint8_t(sum);
    img[2 * s + 1] = x;
  }
}

__attribute__((no_sanitize("coverage"))) bool TakesWholeFilePath(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u ^ uint32_t(size);
  for (size_t i = 0; i < size && i < 64; ++i) h = (h ^ data[i]) * 16777619u;
  return h % kWholeFileEvery == 0;
}

// Slot bytes an earlier input may have set, in the live slots and the file image alike.
size_t gDirtySlotBytes = savefile::kSlotsBytes;

// The image from the input through the title's checks, repair and unpacking of the whole file.
void WholeFile(Env& e, uint8_t mode, const uint8_t* bytes, size_t n) {
  static size_t dirty = savefile::kBytes;  // image bytes an earlier run may have set (repair only clears)
  uint8_t* img = e.Image();
  std::memset(img, 0, dirty);
  std::memcpy(img, bytes, n);
  dirty = std::max<size_t>(n, 6);
  if (mode & 1) Reseal(img, n);
  if (!e.env.Call(GameVerifySaveFile).u32()) {
    e.env.Call(GameRepairSaveFile);
    if (e.env.Call(GameVerifySaveFile).u32() != 1) Fault("a repaired save file does not verify");
  }
  e.env.Call(GameUnpackSaveFile);
  gDirtySlotBytes = savefile::kSlotsBytes;  // whatever the image held is in the slots now
}

// The system block and slot records from the input, where unpacking the file puts them.
void LayParts(Env& e, const uint8_t* bytes, size_t n) {
  uint8_t* sys = rex::GuestHost(e.base, gSystemBlock.addr);
  uint8_t* slots = rex::GuestHost(e.base, gSaveSlots.addr);
  std::memset(sys, 0, savefile::kSystemBytes);
  std::memset(slots, 0, gDirtySlotBytes);
  auto part = [&](uint32_t offset, uint32_t bytes_in_part) -> size_t {
    return n > offset ? std::min<size_t>(n - offset, bytes_in_part) : 0;
  };
  size_t sys_n = part(savefile::kSystemOffset, savefile::kSystemBytes);
  size_t slots_n = part(savefile::kSlotsOffset, savefile::kSlotsBytes);
  if (sys_n) std::memcpy(sys, bytes + savefile::kSystemOffset, sys_n);
  if (slots_n) std::memcpy(slots, bytes + savefile::kSlotsOffset, slots_n);
  gDirtySlotBytes = slots_n;
  for (uint32_t s = 0; s * kSaveSlotBytes < slots_n; ++s) e.env.Call(GameSlotCheck, s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Env& e = Get();
  size_t n = std::min<size_t>(size - 1, savefile::kBytes);
  e.ResetThread();
  bool whole = TakesWholeFilePath(data, size);
  if (whole) {
    WholeFile(e, data[0], data + 1, n);
  } else {
    LayParts(e, data + 1, n);
  }
  if (e.env.Call(GameUnpackSystemBlock).u32() == 1 && e.Word(gRollingSlotCount) > uint32_t(kRollingSlotCount))
    Fault("unpacked a rolling slot count past the slots");
  e.env.Call(GameUnpackSystemBlockPart);
  if (whole) e.env.Call(GameUnpackSaveFileUpperSlots);

  for (int s = 0; s < kAppliedSlots; ++s) {
    e.ResetThread();
    e.env.Call(GameLoadSlot, uint32_t(s));
    if (e.env.Call(GameApplySnapshot).u32() != 1) continue;
    const auto& th = rex::GuestRef<ScriptThread>(e.base, e.thread);
    if (th.call_depth > uint32_t(kScriptCallDepth) || ScriptThreadSlot(th) >= kScriptFileSlots)
      Fault("an applied snapshot left the script thread out of range");
  }
  return 0;
}
