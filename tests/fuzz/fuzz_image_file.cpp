// Image files from game data, decoded into texture slots by the title's own upload: the header
// parse, the palette and pixel reads, and the clipping to the slot's texture.
//
// Input: one byte choosing the slot (bit 0: the 8-bit slot; bit 1: the small slot), then the
// image file, copied to the end of a guest block of 1 MiB.
#include <cstdint>
#include <cstring>

#include "rex/gpu/graphics_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/null_graphics.h"
#include "title/render2d/render2d.h"

namespace {

constexpr uint32_t kMaxFile = 1u << 20;

struct Env {
  Env() {
    gfx = quarn::test::InstallNullGraphics();
    quarn::test::LoadBuiltImage(env);
    env.Call(DrawInit, 1u);
    env.Call(DrawSlotCreate, 0u, 300u, 200u, 32u);  // 512 x 256
    env.Call(DrawSlotCreate, 1u, 300u, 200u, 8u);
    env.Call(DrawSlotCreate, 2u, 1u, 1u, 32u);  // 256 x 256
    env.Call(DrawSlotCreate, 3u, 1u, 1u, 8u);
    block = env.heap().Alloc(kMaxFile, true);
  }
  quarn::test::GuestEnv env;
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
  uint32_t block = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* e = new Env;
  if (size < 1 || size - 1 > kMaxFile) return 0;
  uint32_t slot = data[0] & 3;
  uint32_t n = uint32_t(size - 1);
  uint32_t file = e->block + kMaxFile - n;
  std::memcpy(rex::GuestHost(e->env.base(), file), data + 1, n);
  e->env.Call(DrawImageUploadDecoded, slot, file, n);
  return 0;
}
