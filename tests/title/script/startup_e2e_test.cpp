// The sample's start-up script, as built into build/sample/script/, read by the file loader from
// the built game data through GameInit, then run for frames.
#include <filesystem>

#include "tests/title/script/script_fixture.h"

namespace quarn::test {
namespace {

class SampleStartupTest : public ScriptTest {
 protected:
  std::filesystem::path GameRoot() override { return std::filesystem::path(QUARN_BUILT_IMAGE).parent_path(); }
};

TEST_F(SampleStartupTest, SampleStartupScriptFadesItsFillInAndCountsFrames) {
  ASSERT_EQ(env.Call(GameInit).u32(), 1u);
  for (int i = 0; i < 10; ++i) env.Call(GameFrame);
  EXPECT_EQ(Var(100), 10u);
  const ScriptThread& t = T(Pool(0));
  EXPECT_EQ(t.flags.get(), kScriptThreadShown);
  EXPECT_EQ(t.displayKind.get(), 3u);
  EXPECT_EQ(t.displayData[kScriptDisplayValueWord].get(), 10u);
  EXPECT_EQ(t.displayData[kScriptDisplayColourWord].get(), 0x3060A0u);
  EXPECT_EQ(RunList(), std::vector<uint32_t>{Pool(0)});  // the frame's display list
  auto fills = recorder.Only("DrawFillRect");
  ASSERT_EQ(fills.size(), 10u);
  EXPECT_EQ(fills.back().args[4], 0x3060A0u);
  EXPECT_EQ(fills.back().args[5], 10u);
}

}  // namespace
}  // namespace quarn::test
