// PNG pictures to image files and back; each form read back through the title's own upload into
// a texture slot gives the texels the picture had.
#include "tools/quarn_data/image_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "rex/gpu/graphics_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/null_graphics.h"
#include "tests/support/temp_dir.h"
#include "title/render2d/render2d.h"

namespace quarn::test {
namespace {

using tools::ImageForm;
using tools::Picture;

// A 5 x 3 picture of eight colours with varied alpha.
Picture Sample() {
  // The width of 5 gives rows of 15 bytes at 24 bits and 5 bytes at 8 bits, neither a multiple of
  // 4, so errors in row length show up. Colour 3 has alpha 0 but a non-zero colour, (90, 195, 21),
  // which has to survive even though it is fully transparent.
  Picture p{5, 3, {}};
  for (uint32_t i = 0; i < 15; ++i) {
    uint32_t k = i % 8;
    p.rgba.insert(p.rgba.end(),
                  {uint8_t(30 * k), uint8_t(255 - 20 * k), uint8_t(7 * k), uint8_t(k == 3 ? 0 : 200 + k)});
  }
  return p;
}

// What each form keeps of a pixel.
std::vector<uint8_t> Kept(const Picture& p, ImageForm form) {
  // Gives the picture expected back, so tests compare with this and not with the input. Pixel 1,
  // (30, 235, 7, 201), becomes (30, 235, 7, 255) for k24 and (30, 30, 30, 255) for kPlain8, which
  // keeps red alone. The 32-bit and palette forms keep all four channels.
  std::vector<uint8_t> out = p.rgba;
  for (size_t i = 0; i < out.size(); i += 4) {
    if (form == ImageForm::k24) out[i + 3] = 255;
    if (form == ImageForm::kPlain8) out[i + 1] = out[i + 2] = out[i], out[i + 3] = 255;
  }
  return out;
}

TEST(ImageCodecTest, EveryFormRoundTripsThroughPng) {
  TempDir dir;
  Picture p = Sample();
  std::string error;
  ASSERT_TRUE(tools::WritePng((dir / "in.png").string(), p, &error)) << error;
  auto read = tools::ReadPng((dir / "in.png").string(), &error);
  ASSERT_TRUE(read) << error;
  // The PNG step is checked alone first, so a mismatch in the loop below belongs to the image file
  // code and not to reading or writing PNG.
  EXPECT_EQ(read->rgba, p.rgba);
  for (ImageForm form : {ImageForm::k32, ImageForm::k24, ImageForm::kPalette8, ImageForm::kPlain8}) {
    auto file = tools::EncodeImageFile(*read, form, &error);
    ASSERT_TRUE(file) << error;
    auto back = tools::DecodeImageFile(*file, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width, 5u);
    EXPECT_EQ(back->rgba, Kept(p, form)) << int(form);
  }
}

TEST(ImageCodecTest, TheCommandEncodesAndDecodes) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(tools::WritePng((dir / "in.png").string(), Sample(), &error)) << error;
  std::string exe = QUARN_DATA_EXE;
  // Returns the raw status of std::system, which is enough to tell 0 from a failure. Error text is
  // dropped because failing runs are expected below.
  auto run = [&](const std::string& args) { return std::system((exe + " image " + args + " 2>/dev/null").c_str()); };
  EXPECT_EQ(run("encode palette " + (dir / "in.png").string() + " " + (dir / "pic.img").string()), 0);
  EXPECT_EQ(run("decode " + (dir / "pic.img").string() + " " + (dir / "out.png").string()), 0);
  auto back = tools::ReadPng((dir / "out.png").string(), &error);
  ASSERT_TRUE(back) << error;
  // An exact match is possible because the sample has eight colours, so the palette holds each of
  // them with its alpha.
  EXPECT_EQ(back->rgba, Sample().rgba);
  EXPECT_NE(run("encode 16 " + (dir / "in.png").string() + " " + (dir / "x").string()), 0);
  EXPECT_NE(run("decode " + (dir / "in.png").string() + " " + (dir / "x.png").string()), 0) << "a PNG is no image file";
}

TEST(ImageCodecTest, RefusesWhatTheFormatCannotHold) {
  std::string error;
  Picture many{300, 1, {}};
  // Red holds the low byte of i and green the high byte, so all 300 colours differ: 255 gives
  // (255, 0) and 256 gives (0, 1). That is 44 more than a palette of 256 can hold.
  for (uint32_t i = 0; i < 300; ++i) many.rgba.insert(many.rgba.end(), {uint8_t(i), uint8_t(i >> 8), 0, 255});
  EXPECT_FALSE(tools::EncodeImageFile(many, ImageForm::kPalette8, &error));
  EXPECT_NE(error.find("256 colours"), std::string::npos);
  // The buffer has the right length for the picture, 70000 * 1 * 4 = 280000 bytes, so it is the
  // width that is refused and not a mismatch of sizes.
  EXPECT_FALSE(tools::EncodeImageFile(Picture{70000, 1, std::vector<uint8_t>(280000)}, ImageForm::k32, &error));
  auto file = *tools::EncodeImageFile(Sample(), ImageForm::k32, &error);
  // One missing byte at the end is enough for a refusal; the decoder must not fill in the last
  // pixel or read past the data.
  file.pop_back();
  EXPECT_FALSE(tools::DecodeImageFile(file, &error));
}

// The title's own upload of each form into a 32-bit (or, for plain, an 8-bit) slot.
TEST(ImageCodecTest, TheTitleUploadsEachFormToTheSameTexels) {
  GuestEnv env;
  auto gfx = InstallNullGraphics();
  LoadBuiltImage(env);
  env.Call(DrawInit, 1u);
  Picture p = Sample();
  std::string error;
  for (ImageForm form : {ImageForm::k32, ImageForm::k24, ImageForm::kPalette8, ImageForm::kPlain8}) {
    auto file = *tools::EncodeImageFile(p, form, &error);
    uint32_t addr = env.heap().Alloc(uint32_t(file.size()), true);
    // The title's functions take guest addresses, so the file is copied into guest memory first.
    // GuestHost turns the guest address into a pointer the test can write through.
    std::memcpy(rex::GuestHost(env.base(), addr), file.data(), file.size());
    bool plain = form == ImageForm::kPlain8;
    // Slot 9 is made with the picture's size, 5 by 3, and the depth the form needs: 8 bits for
    // plain and 32 for the others, including the 24-bit and palette forms, which the upload has to
    // widen.
    env.Call(DrawSlotCreate, 9u, 5u, 3u, plain ? 8u : 32u);
    ASSERT_EQ(env.Call(DrawImageUploadDecoded, 9u, addr, uint32_t(file.size())).u32(), 1u);
    uint32_t pitch_out = env.heap().Alloc(4, true);
    uint32_t bits = env.Call(DrawSlotLock, 9u, pitch_out);
    // The lock call stores the pitch at the guest address it was given, so it can be read only
    // after that call.
    uint32_t pitch = env.Read32(pitch_out);
    std::vector<uint8_t> kept = Kept(p, form);
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 5; ++x) {
        // Rows are stepped by the pitch the lock reported and not by the width times the texel
        // size, because a texture row may be longer than its visible texels.
        const uint8_t* t = rex::GuestHost(env.base(), bits + y * pitch + x * (plain ? 1 : 4));
        const uint8_t* k = &kept[(y * 5 + x) * 4];
        if (plain) {
          EXPECT_EQ(t[0], k[0]);
        } else {
          // A 32-bit texel lies in memory as alpha, red, green, blue, while the picture holds red,
          // green, blue, alpha. Pixel 1, (30, 235, 7, 201), is therefore expected as 201, 30, 235,
          // 7.
          EXPECT_EQ((std::vector<uint8_t>{t[0], t[1], t[2], t[3]}), (std::vector<uint8_t>{k[3], k[0], k[1], k[2]}))
              << int(form) << " at " << x << "," << y;
        }
      }
    }
    env.Call(DrawSlotUnlock, 9u);
    // The next form creates slot 9 again, perhaps with another depth, so the slot is unlocked and
    // released at the end of every round.
    env.Call(DrawSlotRelease, 9u);
  }
}

}  // namespace
}  // namespace quarn::test
