// A tile-map file through the title's header reader, the window cut and the sub-maps laid over
// both windows. The input is the file, up to the map buffer's 64 KiB; its first bytes also give
// the windows' rectangles and the sub-map masks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rex/core/guest.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "title/scene/gallery/maps.h"
#include "title/scene/globals.h"
#include "title/scene/scene.h"
#include "title/shell/shell.h"

namespace {

struct Env {
  quarn::test::GuestEnv env;
  uint8_t* base = env.base();
  Env() {
    quarn::test::LoadBuiltImage(env);
    env.Call(GameAllocState);
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* e = new Env();
  if (size < 4 || size > quarn::scene::kMapDataBytes) return 0;
  uint8_t* base = e->base;
  std::memset(rex::GuestHost(base, gSceneMapData.addr), 0, quarn::scene::kMapDataBytes);
  std::memcpy(rex::GuestHost(base, gSceneMapData.addr), data, size);
  auto& env = e->env;
  env.Call(SceneMapSetHeader, 20u, 21u);
  uint8_t args[24] = {};
  std::memcpy(args, data, std::min(size, sizeof args));
  for (uint32_t p = 0; p < 2; ++p) {
    const uint8_t* a = args + 8 * p;
    env.Call(SceneMapBlit, p, uint32_t(a[0] << 4), uint32_t(a[1] << 4), uint32_t(a[2] << 4), uint32_t(a[3] << 4));
    env.Call(SceneMapRefresh, p, Le32(args + 16), Le32(args + 20) ^ Le32(a + 4));
  }
  uint32_t w0 = env.Read32(gSceneMapSizes.addr), h0 = env.Read32(gSceneMapSizes.addr + 4);
  Check(4 + 2 * w0 * h0 + 2 <= quarn::scene::kMapDataBytes || (w0 == 0 && h0 == 0));
  Check(env.Read32(gSceneMapCount) < quarn::scene::kMapMaxMaps);
  for (uint32_t p = 0; p < 2; ++p) {
    uint32_t rec = gSceneMapWindows.addr + 16 * p;
    uint32_t cx = env.Read32(rec), cy = env.Read32(rec + 4), cw = env.Read32(rec + 8), ch = env.Read32(rec + 12);
    Check(cw <= 128 && ch <= 64);
    Check(cw == 0 || cx + cw <= w0);
    Check(ch == 0 || cy + ch <= h0);
  }
  return 0;
}
