// The save file image as a package read lays it in guest memory: verification, repair,
// unpacking into the live state and slot records, and a slot applied as the snapshot.
//
// Input: one mode byte, then the first bytes of the file image (the rest is zero). Mode bit 0
// rewrites the six check bytes so that any content gets past verification to the unpacking.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rex/core/endian.h"
#include "rex/core/guest.h"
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

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "fuzz_save_file: %s\n", what);
  std::abort();
}

struct Env {
  quarn::test::GuestEnv env;
  uint8_t* base = env.base();
  uint32_t thread = 0;

  Env() {
    ShellLayImageData(base);
    SaveLayImageData(base);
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
    th.groupSlot = (4u << 16) | 0u;
    env.Write32(Word(gScriptVars) + 4 * kMainThreadVar, thread);
  }
};

Env& Get() {
  static Env* e = new Env;
  return *e;
}

__attribute__((no_sanitize("coverage"))) void Reseal(uint8_t* img) {
  const uint32_t offsets[3] = {savefile::kSystemOffset, savefile::kSlotsOffset, savefile::kThumbsOffset};
  const uint32_t sizes[3] = {savefile::kSystemBytes, savefile::kSlotsBytes, savefile::kThumbsBytes};
  for (int s = 0; s < 3; ++s) {
    uint32_t sum = 0;
    uint8_t x = 0;
    for (uint32_t i = 0; i < sizes[s]; ++i) {
      sum += img[offsets[s] + i];
      x ^= img[offsets[s] + i];
    }
    img[2 * s] = uint8_t(sum);
    img[2 * s + 1] = x;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Env& e = Get();
  static size_t dirty = savefile::kBytes;  // image bytes an earlier run may have set (repair only clears)
  uint8_t* img = e.Image();
  std::memset(img, 0, dirty);
  size_t n = std::min<size_t>(size - 1, savefile::kBytes);
  std::memcpy(img, data + 1, n);
  dirty = std::max<size_t>(n, 6);
  if (data[0] & 1) Reseal(img);
  e.ResetThread();

  if (!e.env.Call(GameVerifySaveFile).u32()) {
    e.env.Call(GameRepairSaveFile);
    if (e.env.Call(GameVerifySaveFile).u32() != 1) Fault("a repaired save file does not verify");
  }
  e.env.Call(GameUnpackSaveFile);
  if (e.env.Call(GameUnpackSystemBlock).u32() == 1 && e.Word(gRollingSlotCount) > uint32_t(kRollingSlotCount))
    Fault("unpacked a rolling slot count past the slots");
  e.env.Call(GameUnpackSystemBlockPart);
  e.env.Call(GameUnpackSaveFileUpperSlots);

  for (int s = 0; s < kAppliedSlots; ++s) {
    e.ResetThread();
    e.env.Call(GameLoadSlot, uint32_t(s));
    if (e.env.Call(GameApplySnapshot).u32() != 1) continue;
    const auto& th = rex::GuestRef<ScriptThread>(e.base, e.thread);
    if (th.callDepth > uint32_t(kScriptCallDepth) || ScriptThreadSlot(th) >= kScriptFileSlots)
      Fault("an applied snapshot left the script thread out of range");
  }
  return 0;
}
