// The collection's stash and restore end to end: a start-up script on the tests' own game data runs
// `collection 3` with and without a stash through the game's frame loop.
#include <filesystem>
#include <thread>

#include "tests/support/log_capture.h"
#include "tests/support/null_graphics.h"
#include "tests/support/test_data_root.h"
#include "tests/title/script/script_fixture.h"
#include "title/shell/save.h"

namespace quarn::test {
namespace {

// Flag 450 and variable 400 lie in the snapshot's ranges; the script's own marks do not.
constexpr const char* kScript = R"(start:
  setflag 450
  = var[400] = 42
  savepoint 5
  clearflag 450
  = var[400] = 7
  collection 3
  = var[10] = 1
  yield
  collection 2
  = var[400] = 9
  savepoint 5
  collection 3
  = var[10] = 2
done:
  yield
  goto done
)";

class CollectionE2eTest : public ScriptTest {
 protected:
  void SetUp() override {
    gfx = InstallNullGraphics();
    ScriptTest::SetUp();
  }
  void TearDown() override {
    ScriptTest::TearDown();
    gfx.reset();
  }
  std::filesystem::path GameRoot() override { return TestDataWithScripts(dir_.path(), {{362, Asm(kScript)}}); }
  bool FramesUntil(uint32_t part, int most = 2000) {
    for (int i = 0; i < most && Var(10) != part; ++i) {
      env.Call(GameFrame);
      std::this_thread::yield();
    }
    return Var(10) == part;
  }
  std::vector<uint8_t> Snapshot() {
    const uint8_t* p = rex::GuestHost(base, gSnapshot.addr);
    return {p, p + gSnapshot.size};
  }

  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
};

TEST_F(CollectionE2eTest, RestoreWithoutAStashChangesNothing) {
  LogCapture log("screens");
  ASSERT_EQ(env.Call(GameInit).u32(), 1u);
  ASSERT_TRUE(FramesUntil(1));
  // Nothing was stashed: the game and its snapshot stay as they were.
  EXPECT_EQ(Var(400), 7u);
  EXPECT_FALSE(Flag(450));
  std::vector<uint8_t> snap = Snapshot();
  EXPECT_EQ(snap[shell::slot::kState], shell::slot::kValid);
  EXPECT_TRUE(log.Contains("ScreenCollectionRestore: no snapshot was stashed"));

  // Stashed, the snapshot of that moment comes back over the later one.
  ASSERT_TRUE(FramesUntil(2));
  EXPECT_EQ(Var(400), 42u);
  EXPECT_TRUE(Flag(450));
  EXPECT_EQ(Snapshot(), snap);
}

}  // namespace
}  // namespace quarn::test
