// The sample's start-up script, as built into build/sample/script/, through GameInit and frames.
// The file loader is not built yet: its stand-in is answered with the built file, as the loader
// reads game:\script\362.qsc from the game data.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/title/script/script_fixture.h"

namespace quarn::test {
namespace {

TEST_F(ScriptTest, SampleStartupScriptFadesItsFillInAndCountsFrames) {
  std::filesystem::path dir = std::filesystem::path(QUARN_BUILT_IMAGE).parent_path();
  std::ifstream in(dir / "script" / "362.qsc", std::ios::binary);
  ASSERT_TRUE(in) << "build/sample/script/362.qsc";
  std::vector<uint8_t> file(std::istreambuf_iterator<char>(in), {});
  recorder.on_call = [&](const RecordedCall& c) {
    if (c.name != "SoundLoadFile") return;
    ASSERT_STREQ(reinterpret_cast<const char*>(rex::GuestHost(base, c.args[0])), "game:\\script\\362.qsc");
    std::memcpy(rex::GuestHost(base, c.args[1]), file.data(), file.size());
  };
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
