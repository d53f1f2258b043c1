// The scene picture, single picture and map loads end to end: the built image and the test data
// with a test script as the start-up file, run by GameInit and GameFrame, the pictures read
// through the real loader from its banks.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "rex/gpu/graphics_system.h"
#include "tests/support/null_graphics.h"
#include "tests/title/script/script_fixture.h"
#include "title/render2d/globals.h"
#include "title/scene/globals.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

// The scene defaults give the layers their texture slots (effect slot 0: slot 0; entries 0, 1
// and 2: slots 4, 5 and 6).
const char* const kLoads = R"(start:
  scenereset 1
  effectload 1, 0          # bank 0 picture 0
  entryload 0, 1, 0        # bank 1 picture 0, its part table next
  pictureload 0            # bank 1 picture 0 into slot 28
  mapload 2, 4, 0          # bank 0 pictures 0 and 1, then entry 2 as the map data
  = var[20] = 1
  effectload 1, 0          # already there: nothing read
  = var[21] = 1
stay:
  yield
  goto stay
)";

const char* const kMissing = R"(start:
  scenereset 1
  pictureload 0
  = var[20] = 1
stay:
  yield
  goto stay
)";

class SceneE2eTest : public ScriptTest {
 protected:
  void SetUp() override {
    fs::copy(QUARN_TEST_DATA, root_.path(), fs::copy_options::recursive);
    gfx_ = InstallNullGraphics();
    ScriptTest::SetUp();
  }
  void TearDown() override {
    rex::SetService<script::ScriptLoaderCalls>(nullptr);
    ScriptTest::TearDown();
    gfx_.reset();
  }
  fs::path GameRoot() override { return root_.path(); }
  script::ScriptLoaderCalls loader;  // installed by a test that watches the disc error
  void Frame() { env.Call(GameFrame); }
  // The reads are served by the middleware's threads on their own clock, so the frames are
  // given time as well as a count (a loaded machine runs them far apart).
  bool FramesUntil(const std::function<bool()>& done, int most = 600) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; !done() && (i < most || std::chrono::steady_clock::now() < give_up); ++i) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  const DrawTextureSlot& Slot(uint32_t n) {
    return rex::GuestRef<DrawTextureSlot>(base, Word(gDrawSlots) + uint32_t(sizeof(DrawTextureSlot)) * n);
  }
  std::vector<uint8_t> BankBytes(uint32_t bank, uint32_t from, uint32_t n) {
    std::ifstream in(root_.path() / "bank" / ("bank" + std::to_string(bank) + ".lnk"), std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), {});
    return {all.begin() + from, all.begin() + from + n};
  }

  TempDir root_{"quarn-scene-e2e"};
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx_;
};

TEST_F(SceneE2eTest, PicturesAndTheMapComeInThroughTheLoader) {
  files_->Put("script/362.qsc", Asm(kLoads));
  ASSERT_EQ(env.Call(GameInit).u32(), 1u);
  ASSERT_TRUE(FramesUntil([&] { return Var(20) == 1; })) << "the loads never came in";
  Frame();
  EXPECT_EQ(Var(21), 1u);
  for (uint32_t slot : {0u, 4u, 5u, 6u, 28u}) EXPECT_GT(Slot(slot).image_width, 0) << slot;
  EXPECT_EQ(Slot(4).image_width, Slot(0).image_width) << "the same picture in both banks";
  EXPECT_EQ(Var(2407), 0u);
  EXPECT_EQ(Var(2609), 0u);
  EXPECT_EQ(Var(2860), 0u);
  EXPECT_EQ(Var(2629), 0xF0000000u);
  EXPECT_EQ(Var(2649), 0xF0000000u);
  EXPECT_EQ(Var(2560), 0u);
  EXPECT_EQ(Word(gScriptPartsSlot), 4u);
  EXPECT_EQ(Word(gScriptPartsEntry), 1u);
  EXPECT_EQ(Var(1701), 0u);
  EXPECT_FALSE(Flag(1820));
  EXPECT_EQ(Var(1702), 4u);
  EXPECT_EQ(Word(gImageLoadBusy), 0u);
  // The map data is bank 0's entry 2 as stored (one sector from sector 3 of the file).
  auto stored = BankBytes(0, 3 * 2048, 2048);
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, gSceneMapData), stored.data(), stored.size()), 0);
}

TEST_F(SceneE2eTest, AReadThatKeepsFailingShowsTheDiscErrorOnceThenWaits) {
  static int dialogs = 0;
  dialogs = 0;
  loader.disc_error = [](PPCContext&, uint8_t*) { ++dialogs; };
  rex::SetService(&loader);
  files_->Put("script/362.qsc", Asm(kMissing));
  ASSERT_EQ(env.Call(GameInit).u32(), 1u);
  fs::remove(root_.path() / "bank" / "bank1.lnk");  // its head is in; every read of it fails
  ASSERT_TRUE(FramesUntil([&] { return dialogs > 0; })) << "no disc error";
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(Var(20), 0u);
  EXPECT_EQ(Var(1701), 14u);
  EXPECT_TRUE(Flag(1820));
  EXPECT_EQ(Word(gImageLoadBusy), 1u);
  EXPECT_EQ(Word(gScriptSingleLoadState), 256u);
  EXPECT_EQ(Word(gScriptSingleLoadRetries), 4u);
}

}  // namespace
}  // namespace quarn::test
