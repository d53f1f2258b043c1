// Part lists of the multi-part textures from game data, read by the title's own ScenePartsSet
// into the tables and cell blocks, then drawn into the work buffer by ScenePartsDraw.
//
// Input: the part-list file, copied to the end of the image read buffer, where a list that
// runs past its bytes reads past the buffer.
#include <cstdint>
#include <cstring>

#include "rex/gpu/graphics_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/null_graphics.h"
#include "title/render2d/render2d.h"
#include "title/scene/scene.h"

namespace {

constexpr uint32_t kSlot = 4;

struct Env {
  Env() {
    gfx = quarn::test::InstallNullGraphics();
    quarn::test::LoadBuiltImage(env);
    env.Call(DrawInit, 1u);
    env.Call(DrawSlotCreate, kSlot, 300u, 200u, 32u);
    buffer = env.heap().Alloc(kDrawImageBlockBytes, true);
    env.Write32(gDrawImageBuffer, buffer);
    env.Call(SceneInit);
  }
  quarn::test::GuestEnv env;
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
  uint32_t buffer = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* e = new Env;
  if (size > kDrawImageBlockBytes) return 0;
  uint32_t n = uint32_t(size);
  uint32_t file = e->buffer + kDrawImageBlockBytes - n;
  std::memcpy(rex::GuestHost(e->env.base(), file), data, n);
  e->env.Call(ScenePartsSet, kSlot, file);
  // Every tag family at once: mask bits all set, a pose, frames and a selector of either mode.
  e->env.Call(ScenePartsDraw, kSlot, ~0u, 0u, 0u, 0u, 0u, 0xFF000000u);
  e->env.Call(ScenePartsDraw, kSlot, ~0u, 1u, 1u, 1u, 0x00A00001u, 0xFF000000u);
  e->env.Call(ScenePartsSetMesh, kSlot, kSlot + 1);
  return 0;
}
