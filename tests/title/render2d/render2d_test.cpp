// The rendering layer on the gl plug-in (Mesa's software GL, SDL's offscreen driver) with the
// built title image: the frame, the texture slots, image files, the shader pairs and the
// primitives' vertex streams.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "rex/core/call_watch.h"
#include "rex/gpu/d3d.h"
#include "rex/gpu/gl/gl_backend.h"
#include "rex/gpu/graphics_system.h"
#include "tests/support/built_image.h"
#include "tests/support/game_files.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/offscreen_gl.h"
#include "tests/title/render2d/draw_fixture.h"
#include "title/render2d/image_data.h"
#include "title/render2d/internal.h"
#include "title/render2d/render2d.h"
#include "title/sound/loader.h"
#include "title/sound/sound.h"

namespace quarn::test {
namespace {

// Fixture for the drawing tests. Each test calls guest functions through env, then checks one of
// three things: the texels of a slot, the pixels of the frame, or the draw log of device calls.
class Render2dTest : public DrawTest {
 protected:
  void SetUp() override {
    // A fatal assertion in the base set-up only leaves that function, so the wrapper is what stops
    // this one before it uses gfx.
    ASSERT_NO_FATAL_FAILURE(DrawTest::SetUp());
    ASSERT_STREQ(gfx->plugin_name(), "gl");
  }

  // The texel bytes of a slot through its own lock.
  std::vector<uint8_t> Texels(uint32_t s, uint32_t x, uint32_t y, uint32_t bytes) {
    // The lock writes the pitch here only when the slot is not locked yet, so the slot must be
    // unlocked when this helper is called. Otherwise the row offset below would come from a word
    // that the lock never filled.
    uint32_t pitch_out = env.heap().Alloc(4, true);
    uint32_t bits = env.Call(DrawSlotLock, s, pitch_out);
    uint32_t pitch = env.Read32(pitch_out);
    // x counts texels and bytes counts bytes. On a 32-bit slot Texels(3, 249, 254, 8) reads texels
    // 249 and 250 of row 254, each as alpha, red, green, blue. On other slots a texel is one byte.
    const uint8_t* p = rex::GuestHost(base, bits + y * pitch + x * (Slot(s).kind == kDrawSlot32 ? 4 : 1));
    // The bytes are copied out while the lock is still held, so the result does not depend on the
    // slot afterwards.
    std::vector<uint8_t> out(p, p + bytes);
    env.Call(DrawSlotUnlock, s);
    return out;
  }
  // Copies the bytes into a new guest block with 16 spare bytes and returns its guest address. The
  // helper does not free the block.
  uint32_t Bytes(const std::vector<uint8_t>& data) {
    uint32_t a = env.heap().Alloc(uint32_t(data.size()) + 16, true);
    std::memcpy(rex::GuestHost(base, a), data.data(), data.size());
    return a;
  }
  using DrawTest::Fill;
  // Packs separate channels into the colour word the base form takes: r, g, b, a of 1, 2, 3, 4
  // become 0x04010203, which Texels reads back as {4, 1, 2, 3}. The using line above keeps the
  // base form visible beside this overload.
  void Fill(uint32_t s, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t r, uint32_t g, uint32_t b,
            uint32_t a) {
    DrawTest::Fill(s, x, y, w, h, a << 24 | r << 16 | g << 8 | b);
  }
  // A quad of DrawVertex records over the pixels [x0, x1) x [y0, y1), as the sprite draws lay
  // them: strip order left-top, left-bottom, right-top, right-bottom, corners half a pixel back.
  uint32_t Quad(float x0, float y0, float x1, float y1, float u1, float v1, uint32_t colour = 0xFFFFFFFF) {
    // Four vertices of 36 bytes each, 144 in all.
    uint32_t v = env.heap().Alloc(4 * 36, true);
    float off = render2d::kPixelOffset;
    auto put = [&](int i, float x, float y, float u, float t) {
      // With an offset of 0.5, a quad from 100 to 164 has its corners at 99.5 and 163.5 and covers
      // pixels 100 to 163. The second texture pair stays 0 here; DrawStripSlotCoords fills it in.
      rex::GuestRef<DrawVertex>(base, v + 36 * i) = DrawVertex{x - off, y - off, 0.0f, 1.0f, colour, u, t, 0.0f, 0.0f};
    };
    put(0, x0, y0, 0, 0);
    put(1, x0, y1, 0, v1);
    put(2, x1, y0, u1, 0);
    put(3, x1, y1, u1, v1);
    return v;
  }
};

TEST_F(Render2dTest, AFrameThatDrawsNothingPresentsBlackAndUnbindsBothSamplers) {
  // The target starts out red, so the black found later can only come from the frame itself.
  env.Call(D3DDevice_Clear, device, 0u, 0u, rex::gpu::kClearTarget, 0xFFFF0000u, 0.0f, 0u);
  // The clear above is dropped from the log, since the test expects exactly one clear.
  gfx->draw_log()->Clear();
  env.Call(DrawFrameBegin, 1u);
  env.Call(DrawFrameEnd);
  for (auto [x, y] : {std::pair{0, 0}, {1279, 719}, {640, 360}}) EXPECT_EQ(Rgb(x, y), 0u) << x << "," << y;
  auto clear = Calls("D3DDevice_Clear");
  ASSERT_EQ(clear.size(), 1u);
  // Logged arguments keep the order of the call, with the device at 0. That makes args[3] the
  // clear flags and args[4] the colour.
  EXPECT_EQ(clear[0]->args[3], 15u);
  EXPECT_EQ(clear[0]->args[4], 0u);
  auto unbind = Calls("D3DDevice_SetTexture");
  ASSERT_EQ(unbind.size(), 2u);
  for (uint32_t s = 0; s < 2; ++s) {
    EXPECT_EQ(unbind[s]->args[1], s);
    EXPECT_EQ(unbind[s]->args[2], 0u);
    // The mask counts samplers down from the top bit: 0x80000000 for sampler 0 and 0x40000000 for
    // sampler 1.
    EXPECT_EQ(unbind[s]->args[3], 0x80000000u >> s);
  }
  // The present comes last, so both samplers are already unbound when the frame is shown.
  EXPECT_EQ(Names().back(), "D3DDevice_Present");
}

TEST_F(Render2dTest, ZeroClearFlagKeepsTheTargetButSetsEveryState) {
  // A colour other than black, so that a clear inside DrawFrameBegin would show up in the pixel
  // read below.
  env.Call(D3DDevice_Clear, device, 0u, 0u, rex::gpu::kClearTarget, 0xFF203040u, 0.0f, 0u);
  gfx->draw_log()->Clear();
  env.Call(DrawFrameBegin, 0u);
  EXPECT_EQ(Rgb(10, 10), 0x203040u);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"D3DDevice_SetRenderState_AlphaBlendEnable", "D3DDevice_SetRenderState_CullMode",
                                      "D3DDevice_SetRenderState_ViewportEnable",
                                      "D3DDevice_SetRenderState_SeparateAlphaBlendEnable", "D3DDevice_SetBlendState",
                                      "D3DDevice_SetSamplerState_MagFilter", "D3DDevice_SetSamplerState_MinFilter"}));
  const auto& e = gfx->draw_log()->entries();
  // The indices rely on the order of names checked just above: alpha blending on, cull mode 0,
  // viewport transform 0, separate alpha blending on, then the blend word.
  EXPECT_EQ(e[0].args[1], 1u);
  EXPECT_EQ(e[1].args[1], 0u);
  EXPECT_EQ(e[2].args[1], 0u);
  EXPECT_EQ(e[3].args[1], 1u);
  EXPECT_EQ(e[4].args[2], 0x01000706u);
}

TEST_F(Render2dTest, FilterModeTable) {
  struct Case {
    uint32_t mode;
    std::vector<std::string> calls;
    uint32_t filter;
  };
  const std::string mag = "D3DDevice_SetSamplerState_MagFilter", min = "D3DDevice_SetSamplerState_MinFilter",
                    aniso = "D3DDevice_SetSamplerState_MaxAnisotropy";
  // Modes 0 to 2 set both filters of sampler 0, and mode 2 adds the anisotropy call. Any other
  // value makes no sampler call, so the filter given for the last two cases is never compared.
  for (const Case& c : {Case{0, {mag, min}, 0}, Case{1, {mag, min}, 1}, Case{2, {mag, min, aniso}, 4}, Case{3, {}, 0},
                        Case{0xFFFFFFFF, {}, 0}}) {
    // DrawFrameBegin reads the mode from this global, so it has to be written before the frame
    // starts.
    env.Write32(gDrawFilterMode, c.mode);
    gfx->draw_log()->Clear();
    env.Call(DrawFrameBegin, 0u);
    std::vector<std::string> sampler;
    for (const auto& e : gfx->draw_log()->entries()) {
      // The frame's render states are in the same log and are skipped here.
      if (e.call.find("SetSamplerState") == std::string::npos) continue;
      sampler.push_back(e.call);
      EXPECT_EQ(e.args[1], 0u) << "sampler 0 only";
      // The anisotropy call carries the value 2, while the two filter calls carry the filter of
      // the mode.
      EXPECT_EQ(e.args[2], e.call == aniso ? 2u : c.filter) << c.mode;
    }
    EXPECT_EQ(sampler, c.calls) << c.mode;
  }
}

TEST_F(Render2dTest, SlotCreateSizesKindsAndRefusals) {
  struct Case {
    int32_t w, h, bits;
    int32_t aw, ah;
    uint32_t kind;
  };
  // Each side is rounded up to a power of two and is at least 256: 1280 x 720 becomes 2048 x 1024,
  // and 300 x 1 becomes 512 x 256. Only 8 bits give kind 2; depths of 16 and 24 get the 32-bit
  // kind.
  for (const Case& c : {Case{1280, 720, 32, 2048, 1024, 1}, Case{256, 256, 8, 256, 256, 2},
                        Case{300, 1, 24, 512, 256, 1}, Case{257, 4096, 16, 512, 4096, 1}}) {
    env.Call(DrawSlotCreate, 7u, uint32_t(c.w), uint32_t(c.h), uint32_t(c.bits));
    auto& s = Slot(7);
    EXPECT_EQ(int32_t(s.alloc_width), c.aw);
    EXPECT_EQ(int32_t(s.alloc_height), c.ah);
    EXPECT_EQ(float(s.alloc_width_f), float(c.aw));
    EXPECT_EQ(float(s.alloc_height_f), float(c.ah));
    EXPECT_EQ(int32_t(s.image_width), c.w);
    EXPECT_EQ(uint32_t(s.kind), c.kind);
    EXPECT_NE(uint32_t(s.texture), 0u);
    env.Call(DrawSlotRelease, 7u);
    EXPECT_EQ(uint32_t(s.kind), 0u);
    EXPECT_EQ(uint32_t(s.texture), 0u);
    EXPECT_EQ(int32_t(s.alloc_width), c.aw) << "release keeps the sizes";
    env.Call(DrawSlotRelease, 7u);  // a second release does nothing
  }
  // Creating over a slot in use gives its texture back: nothing is held after the release.
  uint32_t held = env.physical_heap().bytes_in_use();
  // Three creates with no release between them. If a create dropped the old texture without
  // freeing it, two textures would still be counted after the single release below.
  for (int i = 0; i < 3; ++i) env.Call(DrawSlotCreate, 7u, 1280u, 720u, 32u);
  env.Call(DrawSlotRelease, 7u);
  EXPECT_EQ(env.physical_heap().bytes_in_use(), held);
  LogCapture log("render2d");
  // Each pair breaks one bound: zero, negative, one above the limit, and the largest int32, whose
  // next power of two no longer fits in 32 bits.
  for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {4097, 1}, {1, 0x7FFFFFFF}}) {
    env.Call(DrawSlotCreate, 8u, uint32_t(w), uint32_t(h), 32u);
    EXPECT_EQ(uint32_t(Slot(8).kind), 0u) << w << " x " << h;
  }
  EXPECT_TRUE(log.Contains("sizes run from 1 to 4096"));
  // Slot numbers from outside 0-199 are refused by every operation, with one line each.
  for (uint32_t bad : {200u, 0xFFFFFFFFu}) {
    // 200 is the first number past the table and 0xFFFFFFFF is -1 when read as signed. A refused
    // lock returns 0, and the other calls simply return.
    env.Call(DrawSlotCreate, bad, 16u, 16u, 32u);
    Fill(bad, 0, 0, 0, 0, 1, 2, 3, 4);
    EXPECT_EQ(env.Call(DrawSlotLock, bad, env.heap().Alloc(4)).u32(), 0u);
    env.Call(DrawSlotUnlock, bad);
    env.Call(DrawSlotRelease, bad);
    env.Call(DrawBindSlotShader, bad);
  }
  EXPECT_TRUE(log.Contains("DrawSlotCreate: slot 200 is outside 0-199"));
  EXPECT_TRUE(log.Contains("DrawBindSlotShader: slot 200 is outside 0-199"));
  // By the second pass each operation has already used its one line on slot 200, so no line about
  // -1 may appear.
  EXPECT_FALSE(log.Contains("slot -1 is outside")) << "logged once per operation";
}

TEST_F(Render2dTest, FillsAreClippedToTheTexture) {
  env.Call(DrawSlotCreate, 3u, 256u, 256u, 32u);
  Fill(3, 0, 0, 0, 0, 1, 2, 3, 4);  // width 0: the whole texture
  EXPECT_EQ(Texels(3, 255, 255, 4), (std::vector<uint8_t>{4, 1, 2, 3}));
  LogCapture log("render2d");
  // Columns 250 to 349 and rows 254 to 353 are asked for; the 256 x 256 texture leaves 6 x 2
  // texels. Texel 249 in the next check must keep the old colour.
  Fill(3, 250, 254, 100, 100, 10, 20, 30, 40);
  EXPECT_TRUE(log.Contains("clipped"));
  EXPECT_EQ(Texels(3, 249, 254, 8), (std::vector<uint8_t>{4, 1, 2, 3, 40, 10, 20, 30}));
  EXPECT_EQ(Texels(3, 255, 255, 4), (std::vector<uint8_t>{40, 10, 20, 30}));
  // Six texels from -5 end at 0, so only texel (0, 0) is filled and its right neighbour keeps the
  // first colour.
  Fill(3, uint32_t(-5), uint32_t(-5), 6, 6, 9, 9, 9, 9);
  EXPECT_EQ(Texels(3, 0, 0, 8), (std::vector<uint8_t>{9, 9, 9, 9, 4, 1, 2, 3}));

  // An 8-bit slot takes a ramp of the row index, wrapping at 256.
  env.Call(DrawSlotCreate, 4u, 256u, 512u, 8u);
  // Width 0 selects the whole texture here too, so the start (9, 9) and the height 9 have no
  // effect: row 0 and row 511 are both written. The ramp also ignores the colour.
  Fill(4, 9, 9, 0, 9, 0, 0, 0, 0);
  for (uint32_t row : {0u, 1u, 255u, 256u, 511u}) EXPECT_EQ(Texels(4, 100, row, 1)[0], row % 256) << row;
}

TEST_F(Render2dTest, UploadsByKindBitsAndPlainFlag) {
  env.Call(DrawSlotCreate, 5u, 3u, 1u, 32u);
  uint32_t src = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The arguments after the slot are width, height, source pitch, plain flag and bits. Three
  // pixels of 3 bytes make a pitch of 9.
  env.Call(DrawSlotUpload, src, 5u, 3u, 1u, 9u, 0u, 24u);
  // 24-bit sources are stored blue, green, red. The bytes 1, 2, 3 therefore land as alpha 255,
  // then 3, 2, 1. A 32-bit source, below, is copied byte for byte.
  EXPECT_EQ(Texels(5, 0, 0, 12), (std::vector<uint8_t>{255, 3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7}));
  uint32_t argb = Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  env.Call(DrawSlotUpload, argb, 5u, 2u, 1u, 8u, 0u, 32u);
  EXPECT_EQ(Texels(5, 0, 0, 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  env.Call(DrawSlotUpload, src, 5u, 3u, 1u, 9u, 1u, 24u);  // plain flag on a 32-bit slot: nothing
  EXPECT_EQ(Texels(5, 0, 0, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));

  std::vector<uint8_t> palette(1024, 0);
  // Palette entries are 4 bytes in the order blue, green, red, alpha, so index 5 starts at byte
  // 20. Its 16, 32, 64, 128 are stored reversed, as 128, 64, 32, 16.
  palette[20] = 16, palette[21] = 32, palette[22] = 64, palette[23] = 128;
  env.Call(DrawSlotUploadIndexed, Bytes({5, 5}), Bytes(palette), 5u, 2u, 1u, 2u);
  EXPECT_EQ(Texels(5, 0, 0, 8), (std::vector<uint8_t>{128, 64, 32, 16, 128, 64, 32, 16}));

  env.Call(DrawSlotCreate, 6u, 4u, 2u, 8u);
  // The plain flag is what lets raw bytes into an 8-bit slot. With a source pitch of 4, row 1
  // starts at the value 5.
  env.Call(DrawSlotUpload, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), 6u, 4u, 2u, 4u, 1u, 8u);
  EXPECT_EQ(Texels(6, 0, 1, 4), (std::vector<uint8_t>{5, 6, 7, 8}));
  env.Call(DrawSlotUploadIndexed, Bytes({5, 5}), Bytes(palette), 6u, 2u, 1u, 2u);  // 8-bit slot: nothing
  EXPECT_EQ(Texels(6, 0, 0, 2), (std::vector<uint8_t>{1, 2}));

  // The rectangle form: opaque alpha, at (x, y), clipped to the texture.
  uint32_t rect = Bytes({0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9});
  // Three texels at column 254 would reach column 256, so the third is dropped. The first byte of
  // each source texel, 0 here, is replaced by 255.
  env.Call(DrawSlotUploadRect, rect, 5u, 3u, 1u, 254u, 10u, 12u);
  EXPECT_EQ(Texels(5, 254, 10, 8), (std::vector<uint8_t>{255, 1, 2, 3, 255, 4, 5, 6}));
  // At x = -1 the first source texel is lost and the second lands in column 0; clipping on the
  // left must advance the source as well.
  env.Call(DrawSlotUploadRect, rect, 5u, 3u, 1u, uint32_t(-1), 11u, 12u);
  EXPECT_EQ(Texels(5, 0, 11, 8), (std::vector<uint8_t>{255, 4, 5, 6, 255, 7, 8, 9}));
}

TEST_F(Render2dTest, CopyLockAndRelease) {
  env.Call(DrawSlotCreate, 10u, 40u, 30u, 32u);
  env.Call(DrawSlotCreate, 11u, 300u, 300u, 32u);
  env.Call(DrawSlotCreate, 12u, 16u, 16u, 8u);
  Fill(10, 0, 0, 0, 0, 1, 2, 3, 4);
  // Width and height 0 copy the source's image, 40 x 30, not its 256 x 256 allocation, and the
  // target takes over that image size.
  env.Call(DrawSlotCopy, 10u, 11u, 0u, 0u, 0u, 0u, 0u, 0u);  // the whole image
  EXPECT_EQ(int32_t(Slot(11).image_width), 40);
  EXPECT_EQ(int32_t(Slot(11).image_height), 30);
  // Texel (39, 29) is the last one copied. Its right neighbour is still the zero of a new texture.
  EXPECT_EQ(Texels(11, 39, 29, 8), (std::vector<uint8_t>{4, 1, 2, 3, 0, 0, 0, 0}));
  env.Call(DrawSlotCopy, 10u, 12u, 0u, 0u, 0u, 0u, 0u, 0u);  // 32-bit into 8-bit: nothing
  // A copy between different kinds leaves the target's image size alone as well as its texels.
  EXPECT_EQ(int32_t(Slot(12).image_width), 16);
  // After the slots come the source corner, the size and the target corner. Slot 11 is 512 wide,
  // so 8 columns from 508 are cut to 4.
  env.Call(DrawSlotCopy, 10u, 11u, 0u, 0u, 8u, 8u, 508u, 0u);  // clipped at the right edge
  EXPECT_EQ(Texels(11, 508, 0, 4), (std::vector<uint8_t>{4, 1, 2, 3}));

  uint32_t pitch = env.heap().Alloc(4, true);
  uint32_t first = env.Call(DrawSlotLock, 10u, pitch);
  EXPECT_NE(first, 0u);
  // The pitch follows the allocated width of 256, not the requested 40. Code that walks rows must
  // use this word.
  EXPECT_EQ(env.Read32(pitch), rex::gpu::TexturePitch(256, rex::gpu::kFormatLinearARGB));
  // A marker value, so that a second lock writing the pitch again would be noticed.
  env.Write32(pitch, 77);
  EXPECT_EQ(env.Call(DrawSlotLock, 10u, pitch).u32(), first);
  EXPECT_EQ(env.Read32(pitch), 77u) << "a second lock leaves the pitch word alone";
  EXPECT_EQ(uint32_t(Slot(10).lock), first);
  // Locks are not counted: one unlock ends both locks above, and another unlock on the free slot
  // is harmless.
  env.Call(DrawSlotUnlock, 10u);
  EXPECT_EQ(uint32_t(Slot(10).lock), 0u);
  env.Call(DrawSlotUnlock, 10u);
  EXPECT_EQ(env.Call(DrawSlotLock, 13u, pitch).u32(), 0u) << "an empty slot";
}

// An image file: the little-endian header, then palette and pixels.
std::vector<uint8_t> ImageFile(uint16_t w, uint16_t h, uint16_t bits, uint16_t plain, std::vector<uint8_t> body) {
  // Eight header bytes: width, height, bits and plain flag, 16 bits each, with the body directly
  // behind them.
  std::vector<uint8_t> f(8 + body.size());
  for (int i = 0; i < 2; ++i) {
    // The shift count is 8 * i, so the low byte comes first: a width of 300, or 0x012C, is stored
    // as 0x2C, 0x01.
    f[i] = uint8_t(w >> 8 * i), f[2 + i] = uint8_t(h >> 8 * i);
    f[4 + i] = uint8_t(bits >> 8 * i), f[6 + i] = uint8_t(plain >> 8 * i);
  }
  std::copy(body.begin(), body.end(), f.begin() + 8);
  return f;
}

TEST_F(Render2dTest, ImageFilesReachTheirSlot) {
  env.Call(DrawSlotCreate, 20u, 3u, 1u, 32u);
  auto f24 = ImageFile(3, 1, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // The same nine pixel bytes as in the direct upload, but here size, depth and plain flag come
  // from the file's header.
  EXPECT_EQ(env.Call(DrawImageUploadDecoded, 20u, Bytes(f24), uint32_t(f24.size())).u32(), 1u);
  EXPECT_EQ(Texels(20, 0, 0, 12), (std::vector<uint8_t>{255, 3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7}));

  std::vector<uint8_t> body(1024, 0);
  body[20] = 16, body[21] = 32, body[22] = 64, body[23] = 128;
  // The palette takes 1024 bytes, so this single pixel follows it. It selects entry 5, the four
  // bytes set above.
  body.push_back(5);
  auto f8 = ImageFile(1, 1, 8, 0, body);
  EXPECT_EQ(env.Call(DrawImageUploadDecoded, 20u, Bytes(f8), uint32_t(f8.size())).u32(), 1u);
  EXPECT_EQ(Texels(20, 0, 0, 4), (std::vector<uint8_t>{128, 64, 32, 16}));
  // The image size now follows the file, 1 wide, although the slot was created for 3.
  EXPECT_EQ(int32_t(Slot(20).image_width), 1);

  // A paletted image into an 8-bit slot writes no texels but sets the image size.
  env.Call(DrawSlotCreate, 21u, 8u, 8u, 8u);
  EXPECT_EQ(env.Call(DrawImageUploadDecoded, 21u, Bytes(f8), uint32_t(f8.size())).u32(), 1u);
  EXPECT_EQ(int32_t(Slot(21).image_width), 1);

  // Larger than its slot: clipped, logged, nothing written past the texture.
  LogCapture log("render2d");
  // Slot 21 was created as 8 x 8 but allocated as 256 x 256. A row of 300 loses its last 44
  // texels, and the check below reads the last texel that fits in row 1.
  std::vector<uint8_t> wide(300 * 2, 7);
  auto big = ImageFile(300, 2, 8, 1, wide);
  EXPECT_EQ(env.Call(DrawImageUploadDecoded, 21u, Bytes(big), uint32_t(big.size())).u32(), 1u);
  EXPECT_TRUE(log.Contains("larger than slot 21"));
  EXPECT_EQ(Texels(21, 255, 1, 1)[0], 7);

  // A depth with no pixel layout uploads nothing but still gives the slot its image size.
  auto f16 = ImageFile(5, 6, 16, 0, std::vector<uint8_t>(60, 9));
  EXPECT_EQ(env.Call(DrawImageUploadDecoded, 20u, Bytes(f16), uint32_t(f16.size())).u32(), 0u);
  EXPECT_EQ(int32_t(Slot(20).image_width), 5);
  EXPECT_EQ(int32_t(Slot(20).image_height), 6);
  EXPECT_EQ(Texels(20, 0, 0, 4), (std::vector<uint8_t>{128, 64, 32, 16}));

  // A file shorter than its header says is refused.
  auto cut = ImageFile(4, 4, 32, 0, std::vector<uint8_t>(63));
  EXPECT_EQ(env.Call(DrawImageUploadDecoded, 20u, Bytes(cut), uint32_t(cut.size())).u32(), 0u);
  EXPECT_TRUE(log.Contains("pixels past the end"));
}

// The test data's pictures through the sound manager's loader: bank 0 of the built game data read
// into the load buffer over the frames the read takes, decompressed a block a frame, uploaded.
TEST_F(Render2dTest, AnImageReachesItsSlotOverTheFramesTheLoaderTakes) {
  // The game files and the sound buffers have to exist before SoundLoadBanks, which reads the
  // banks that every later load looks its entry up in.
  GameFiles files(env, QUARN_TEST_DATA);
  GameFiles::AllocSoundBuffers(env);
  env.Call(SoundLoadBanks);
  // A load passes through two buffers: the read fills the first with compressed data, and
  // decompression writes the picture to the second.
  env.Write32(gDrawImageBuffer, env.heap().Alloc(kDrawImageBlockBytes, true));
  env.Write32(gDrawImageDecoded, env.heap().Alloc(kDrawImageBlockBytes, true));
  // The uncompressed picture on the host serves as the expected result for bank 0 entry 0.
  std::ifstream in(std::filesystem::path(QUARN_TEST_DATA_WORK) / "images" / "backdrop.img", std::ios::binary);
  std::vector<uint8_t> image(std::istreambuf_iterator<char>(in), {});
  const char* why = nullptr;
  auto info = render2d::ParseImageHeader(image.data(), image.size(), &why);
  ASSERT_TRUE(info) << why;
  ASSERT_EQ(info->bits, 24u);
  env.Call(DrawSlotCreate, 40u, info->width, info->height, 32u);

  // Starts a load and calls the update once a frame until it returns something other than 0. A
  // result of 0 means still running, 1 finished and 2 failed. The list keeps every frame's result,
  // so its length is the number of frames taken.
  auto load = [&](uint32_t bank, uint32_t entry, uint32_t slot = 40) {
    env.Call(DrawImageLoadStart, slot, bank, entry);
    std::vector<uint32_t> results;
    // A frame a millisecond or so, for as long as the file worker takes.
    for (int frame = 0; frame < 20000 && (results.empty() || results.back() == 0); ++frame) {
      if (frame) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      results.push_back(env.Call(DrawImageLoadUpdate).u32());
    }
    return results;
  };
  auto results = load(0, 0);
  // Frames while the read runs (none when it ends at the first poll), one that starts the
  // decompression, one for the item's one block.
  ASSERT_GE(results.size(), 2u);
  EXPECT_EQ(results.back(), 1u);
  for (uint32_t y : {0u, info->height / 2, info->height - 1}) {
    std::vector<uint8_t> want;
    for (uint32_t x = 0; x < info->width; ++x) {
      const uint8_t* p = image.data() + info->pixels + y * info->pitch + 3 * x;
      // The file holds blue, green, red and the slot holds alpha, red, green, blue, so each pixel
      // is turned round and given alpha 255.
      want.insert(want.end(), {255, p[2], p[1], p[0]});
    }
    EXPECT_EQ(Texels(40, 0, y, 4 * info->width), want) << "row " << y;
  }
  EXPECT_EQ(env.Read32(gDrawImageDecoding), 0u);

  // The same entry with a block that does not decompress: the load completes, and what the
  // decoded buffer holds (the picture before) is not uploaded again.
  {
    uint32_t pitch_out = env.heap().Alloc(4, true);
    uint32_t bits = env.Call(DrawSlotLock, 40u, pitch_out);
    // Overwrites row 0 with a marker. If the old picture in the decoded buffer were uploaded
    // again, the marker would disappear.
    std::memset(rex::GuestHost(base, bits), 0x5A, 4 * info->width);
    env.Call(DrawSlotUnlock, 40u);
    LogCapture log("render2d");
    env.Call(DrawImageLoadStart, 40u, 0u, 0u);
    // Polls the loader directly, not through DrawImageLoadUpdate. The read then finishes without
    // starting the decompression, which leaves a moment to damage the loaded data.
    for (int i = 0; i < 20000 && env.Call(SoundPollLoad).u32() == 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    env.Write32(env.Read32(gDrawImageBuffer) + 48, 0);  // the first block's length
    std::vector<uint32_t> steps;
    while (steps.size() < 10 && (steps.empty() || steps.back() == 0)) steps.push_back(env.Call(DrawImageLoadUpdate));
    // The first update starts the decompression and the second reports completion: a failed block
    // still ends in 1, not in the 2 of a failed read.
    EXPECT_EQ(steps, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Texels(40, 0, 0, 4 * info->width), std::vector<uint8_t>(4 * info->width, 0x5A));
    EXPECT_TRUE(log.Contains("image of bank 0 entry 0 for slot 40: its decompression failed"));
    EXPECT_EQ(env.Read32(gDrawImageDecoding), 0u);
  }

  // An entry past bank 2's loaded head fails the read; a bank that does not exist fails
  // without one.
  LogCapture log("render2d");
  EXPECT_EQ(load(2, 511).back(), 2u);
  for (uint32_t bank : {5u, 255u}) {
    EXPECT_EQ(load(bank, 1).back(), 2u) << bank;
    // A retry repeats the request for the same missing bank and must fail again in the same way.
    env.Call(DrawImageLoadRetry);
    EXPECT_EQ(env.Call(DrawImageLoadUpdate).u32(), 2u) << bank;
  }
  EXPECT_TRUE(log.Contains("bank 255 does not exist"));

  // Entry 20 of a bank of eleven reads a zero entry from the head's padding: the load ends at
  // once, no earlier picture is left in the load buffer and nothing reaches the slot.
  env.Call(DrawSlotCreate, 41u, info->width, info->height, 32u);
  LogCapture sound("sound");
  results = load(0, 20, 41);
  // An empty entry counts as a finished load, so the result alone does not tell whether a picture
  // arrived. The texels and the load buffer are checked for that.
  EXPECT_EQ(results.back(), 1u);
  EXPECT_TRUE(sound.Contains("bank 0 entry 20 (game:\\bank\\bank0.lnk): an entry of 0 sectors; nothing loaded"))
      << testing::PrintToString(sound.lines());
  for (uint32_t y = 0; y < info->height; ++y) {
    ASSERT_EQ(Texels(41, 0, y, 4 * info->width), std::vector<uint8_t>(4 * info->width, 0)) << "row " << y;
  }
  const uint8_t* loaded = rex::GuestHost(base, env.Read32(gDrawImageBuffer));
  EXPECT_EQ(std::vector<uint8_t>(loaded, loaded + 2048), std::vector<uint8_t>(2048, 0));
}

TEST_F(Render2dTest, EveryShaderPairCompilesAndDrawsItsReferencePicture) {
  for (uint32_t k = 0; k < kDrawShaderPairs; ++k) {
    // The tables hold one 4-byte guest pointer per pair, and 0 would mean that the pair was not
    // created.
    EXPECT_NE(env.Read32(gDrawVertexShaders + 4 * k), 0u) << k;
    EXPECT_NE(env.Read32(gDrawPixelShaders + 4 * k), 0u) << k;
    EXPECT_NE(env.Read32(gDrawPixelConstTables + 4 * k), 0u) << k;
  }
  // A: texels (a 255, r 200, g 100, b 50); B: the mask, (255, 128, 60, 30).
  env.Call(DrawSlotCreate, 1u, 256u, 256u, 32u);
  env.Call(DrawSlotCreate, 18u, 1280u, 720u, 32u);
  Fill(1, 0, 0, 0, 0, 200, 100, 50, 255);
  Fill(18, 0, 0, 0, 0, 128, 60, 30, 255);
  struct Probe {
    uint32_t pair;
    int32_t level;  // -1: no level
    uint32_t rgb;
  };
  // Grey is 124, or 0x7C, for (200, 100, 50), as the common luma weights give: 59.8 + 58.7 + 5.7 =
  // 124.2. Two wipes and the fade also use level 271, which is 16 above 255.
  const Probe kProbes[] = {
      {0, -1, 0x7C7C7C},                                         // grey
      {1, -1, 0xC86432},                                         // the picture
      {2, 271, 0xC86432}, {2, 0, 0x000000},                      // soft wipe: all, none
      {3, 255, 0xC86432}, {3, 0, 0x803C1E},                      // cross-fade: A, then B
      {4, -1, 0xFFFFFF},                                         // glyph: the vertex colour by the sheet's alpha
      {6, 255, 0xC86432}, {6, 0, 0x000000}, {6, 271, 0xC86432},  // fade
      {7, 255, 0xC86432}, {7, 0, 0x000000},                      // darken
      {8, 255, 0xC86432}, {8, 0, 0xFFFFFF},                      // whiten
      {9, 271, 0xC86432}, {9, 0, 0x000000},                      // hard wipe
  };
  // 64 pixels span 0.25 of a 256-texel texture, so one texel falls on each pixel.
  uint32_t quad = Quad(100, 100, 164, 164, 0.25f, 0.25f);
  for (const Probe& p : kProbes) {
    // Each probe starts from a cleared black frame, so no earlier picture can satisfy its check.
    env.Call(DrawFrameBegin, 1u);
    uint32_t a = env.Call(DrawGetSamplerRegister, p.pair, 0u), b = env.Call(DrawGetSamplerRegister, p.pair, 1u);
    env.Call(D3DDevice_SetTexture, device, a, uint32_t(Slot(1).texture), uint64_t(0x80000000u >> a));
    // A pair with one texture reports register 0 for both names. Without this test the mask would
    // replace the picture on sampler 0.
    if (b != a) env.Call(D3DDevice_SetTexture, device, b, uint32_t(Slot(18).texture), uint64_t(0x80000000u >> b));
    env.Call(D3DDevice_SetFVF, device, kDrawFvfVertex);
    env.Call(DrawSetShaderPair, device, p.pair);
    // The shader receives the level inverted and scaled: level 255 gives 0, level 0 gives 255
    // units and level 271 gives -16 units. Pairs without a level are not given one.
    if (p.level >= 0)
      env.Call(DrawSetPixelShaderFloat, device, p.pair, 0u, float(255 - p.level) * render2d::kShadeLevelUnit);
    env.Call(DrawStripSlotCoords, 18u, quad, 2u);
    uint32_t got = Rgb(132, 132);
    for (int c = 0; c < 24; c += 8) {
      int d = int((got >> c) & 0xFF) - int((p.rgb >> c) & 0xFF);
      // Each channel may differ by 2, which leaves room for rounding in the shader and the target.
      EXPECT_LE(std::abs(d), 2) << "pair " << p.pair << " level " << p.level << std::hex << " got " << got;
    }
    EXPECT_EQ(Rgb(99, 99), 0u) << "pair " << p.pair << ": the quad covers only its pixels";
    // Where black is expected, the corner pixel cannot show whether the quad was drawn, so it is
    // checked only for the other colours.
    if (p.rgb) {
      EXPECT_NE(Rgb(100, 100), 0u) << "pair " << p.pair;
    }
    env.Call(DrawFrameEnd);
  }
  // Pair 5 draws from the vertex colour alone, with 20-byte vertices.
  env.Call(DrawFrameBegin, 1u);
  uint32_t v = env.heap().Alloc(4 * 20, true);
  // The corners are already half a pixel back, so the square covers pixels 10 to 19.
  const float xy[4][2] = {{9.5f, 9.5f}, {9.5f, 19.5f}, {19.5f, 9.5f}, {19.5f, 19.5f}};
  for (int i = 0; i < 4; ++i)
    rex::GuestRef<DrawColourVertex>(base, v + 20 * i) = {xy[i][0], xy[i][1], 0.0f, 1.0f, 0xFF00FF00u};
  env.Call(D3DDevice_SetFVF, device, kDrawFvfColourVertex);
  env.Call(DrawPrimitives, rex::gpu::kTriangleStrip, 2u, v, 20u, 5u);
  EXPECT_EQ(Rgb(15, 15), 0x00FF00u);
  // The two-texture pairs name both samplers; the one-texture pairs only the first.
  EXPECT_EQ(env.Call(DrawGetSamplerRegister, 2u, 0u).u32(), 0u);
  EXPECT_EQ(env.Call(DrawGetSamplerRegister, 2u, 1u).u32(), 1u);
  // 0 is also the answer for a sampler the shader does not have, so it cannot be told apart from
  // register 0.
  EXPECT_EQ(env.Call(DrawGetSamplerRegister, 6u, 1u).u32(), 0u);
}

TEST_F(Render2dTest, APixelShaderWithoutTheLevelLeavesTheDeviceUnchanged) {
  gfx->draw_log()->Clear();
  // Pairs 1 and 5 have no level constant. The call must end before it reaches the device, which
  // the empty count below shows.
  env.Call(DrawSetPixelShaderFloat, device, 1u, 0u, 0.5f);
  env.Call(DrawSetPixelShaderFloat, device, 5u, 0u, 0.5f);
  EXPECT_EQ(gfx->draw_log()->Count("D3DXConstantTable_SetFloat"), 0u);
}

TEST_F(Render2dTest, PrimitiveVertexStreams) {
  env.Call(DrawSlotCreate, 2u, 64u, 64u, 32u);
  uint32_t v = env.heap().Alloc(12 * 36, true);
  for (uint32_t i = 0; i < 12; ++i) {
    // Every vertex is recognisable: its index is in x and in the low bits of the colour. The
    // second texture pair holds 7, so any write to it shows.
    rex::GuestRef<DrawVertex>(base, v + 36 * i) =
        DrawVertex{float(i) - render2d::kPixelOffset, 2.0f * i, 0.0f, 1.0f, 0xFF000000u | i, 0.0f, 0.0f, 7.0f, 7.0f};
  }
  struct Case {
    PPCFunc* draw;
    uint32_t count, primitive, vertices;
  };
  // The counts are primitives: a strip of n takes n + 2 vertices and a list of n takes 3 * n, so
  // 10 gives 12 and 3 gives 9. An empty list still issues one draw.
  for (const Case& c : {Case{DrawStrip, 2, 6, 4}, Case{DrawStrip, 10, 6, 12}, Case{DrawTriangleList, 3, 4, 9},
                        Case{DrawTriangleList, 0, 4, 0}}) {
    gfx->draw_log()->Clear();
    env.Call(DrawBindSlotShader, 2u);
    // The texture seen in the draw is slot 2's, from the bind before, although 199 is passed here.
    env.Call(c.draw, 199u, v, c.count, 1u);  // the slot argument is not read
    auto draws = Calls("D3DDevice_DrawVerticesUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->primitive, c.primitive);
    EXPECT_EQ(draws[0]->vertex_count, c.vertices);
    EXPECT_EQ(draws[0]->state.fvf, kDrawFvfVertex);
    EXPECT_EQ(draws[0]->state.textures[0], uint32_t(Slot(2).texture));
    EXPECT_EQ(draws[0]->state.pixel_shader, env.Read32(gDrawPixelShaders + 4)) << "the strip rebinds its own pair";
    for (uint32_t i = 0; i < draws[0]->vertices.size(); ++i) {
      EXPECT_EQ(draws[0]->vertices[i].x, float(i) - 0.5f);
      EXPECT_EQ(draws[0]->vertices[i].diffuse, 0xFF000000u | i);
    }
  }
  // The slot-coordinate strip writes only the second pair, from the screen position.
  gfx->draw_log()->Clear();
  env.Call(DrawStripSlotCoords, 2u, v, 2u);
  auto draws = Calls("D3DDevice_DrawVerticesUP");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->vertex_count, 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    const auto& d = rex::GuestRef<DrawVertex>(base, v + 36 * i);
    // Divided by the allocated 256, not the requested 64, with the half pixel left in: vertex 3
    // gets 2.5 / 256 across and 6 / 256 down.
    EXPECT_EQ(float(d.tu1), (float(i) - 0.5f) / 256.0f);
    EXPECT_EQ(float(d.tv1), 2.0f * i / 256.0f);
    EXPECT_EQ(uint32_t(d.colour), 0xFF000000u | i);
  }
  // Two triangles use vertices 0 to 3, so vertex 4 must still hold its marker.
  EXPECT_EQ(float(rex::GuestRef<DrawVertex>(base, v + 36 * 4).tu1), 7.0f);
}

TEST_F(Render2dTest, OnScreenTest) {
  struct Case {
    std::vector<std::pair<float, float>> xy;
    uint32_t count, expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The result is 1 as soon as one vertex lies on the screen, edges included. Four vertices around
  // the whole screen give 0, because the area between them is not considered. NaN counts as on
  // screen; comparisons with it are false, so it is never found to lie outside.
  for (const Case& c : {Case{{{5, 5}}, 0, 0}, Case{{{1280, 10}}, 1, 1}, Case{{{10, 720.5f}}, 1, 0},
                        Case{{{-1, -1}, {1300, -1}, {-1, 800}, {1300, 800}}, 4, 0}, Case{{{-1, 0}, {0, 0}}, 2, 1},
                        Case{{{nan, nan}}, 1, 1}}) {
    uint32_t v = env.heap().Alloc(36 * 4, true);
    for (size_t i = 0; i < c.xy.size(); ++i) {
      rex::GuestRef<DrawVertex>(base, v + 36 * uint32_t(i)).x = c.xy[i].first;
      rex::GuestRef<DrawVertex>(base, v + 36 * uint32_t(i)).y = c.xy[i].second;
    }
    EXPECT_EQ(env.Call(DrawSetVertexColours, v, c.count).u32(), c.expected) << c.xy[0].first << "," << c.xy[0].second;
  }
}

}  // namespace
}  // namespace quarn::test
