// Script files, the dispatch loop and the flow commands; every bad value a script can hold ends
// its own thread with one log line while the others run on.
#include <fmt/format.h>

#include "rex/core/function_table.h"
#include "tests/title/script/script_fixture.h"
#include "title/render2d/globals.h"
#include "title/script/opcodes.h"
#include "title/sound/globals.h"

namespace quarn::test {
namespace {

using DispatchTest = ScriptTest;

TEST_F(DispatchTest, CommandTablesHoldTheHandlersAndNothingElse) {
  uint32_t filled = 0;
  for (uint32_t k = 0; k < kScriptCommandEntries; ++k) filled += env.Read32(gScriptCommandTables.addr + 4 * k) != 0;
  EXPECT_EQ(filled, std::size(script::kScriptOpcodes));
  uint32_t goto_at = script::ScriptOpcodeTableStart(0) + 10;
  EXPECT_NE(env.Read32(gScriptCommandTables.addr + 4 * goto_at), 0u);
  // The second table of class 0 is not the first.
  EXPECT_EQ(env.Read32(gScriptCommandTables.addr + 4 * (script::ScriptOpcodeTableStart(1) + 10)), 0u);
  // Dispatch does not read the guest tables: clearing them changes nothing.
  std::memset(rex::GuestHost(base, gScriptCommandTables), 0, gScriptCommandTables.size);
  StartText("L0:\n  = var[1] += 1\n  yield\n  goto L0\n");
  Frames(3);
  EXPECT_EQ(Var(1), 3u);
}

TEST_F(DispatchTest, StartedThreadIsRecordZeroAtLabelZero) {
  auto file = Asm("L0:\n  yield\nL1:\n  end\n");
  uint32_t t = Start(file, 0);
  ASSERT_EQ(t, Pool(0));
  EXPECT_EQ(Word(gScriptFileIds, 0), 362u);
  EXPECT_EQ(T(t).script_ptr.get(), Buffer(0) + 12 + 8);
  EXPECT_EQ(T(t).group_slot.get(), 0u);
  EXPECT_EQ(T(t).flags.get() | T(t).wait_counter.get() | T(t).result.get() | T(t).loop_counter.get() |
                T(t).loop_owner.get() | T(t).call_depth.get(),
            0u);
  // Read by the loader from game:\script\362.qsc into slot 0's buffer.
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, Buffer(0)), file.data(), file.size()), 0);
}

// Each case: its script, the frames run, then variable 1 and whether the thread still lives.
TEST_F(DispatchTest, FlowCommands) {
  struct Case {
    const char* name;
    const char* text;
    int frames;
    uint32_t var1;
    bool live;
  } cases[] = {
      {"a wait of 3 holds three turns", "L0:\n  wait 3\n  = var[1] = 1\n  yield\n", 3, 0, true},
      {"and goes on in the fourth", "L0:\n  wait 3\n  = var[1] = 1\n  yield\n", 4, 1, true},
      {"a wait of 0 does not wait", "L0:\n  wait 0\n  = var[1] = 1\n  yield\n", 1, 1, true},
      {"all 16 bits of the constant", "L0:\n  wait 1025\n  = var[1] = 1\n  yield\n", 1025, 0, true},
      {"a turn runs until a yield", "L0:\n  = var[1] += 1\n  = var[1] += 1\n  yield\n  goto L0\n", 2, 4, true},
      {"goto jumps to its label", "L0:\n  goto L2\nL1:\n  = var[1] = 9\nL2:\n  = var[1] += 1\n  yield\n", 1, 1, true},
      {"an ended thread is freed after its turn", "L0:\n  = var[1] = 5\n  end\n", 1, 5, false},
      {"an ended thread runs no more", "L0:\n  = var[1] += 1\n  end\n", 3, 1, false},
  };
  for (const auto& c : cases) {
    env.Call(ScriptInitThreads);
    SetVar(1, 0);
    uint32_t t = StartText(c.text);
    ASSERT_NE(t, 0u) << c.name;
    Frames(c.frames);
    EXPECT_EQ(Var(1), c.var1) << c.name;
    EXPECT_EQ(Live(t), c.live) << c.name;
  }
}

TEST_F(DispatchTest, YieldWordLeftSetDoesNotStopTheNextTurn) {
  uint32_t t = StartText("L0:\n  = var[1] += 1\n  yield\n  goto L0\n");
  env.Write32(gScriptYield, 1);
  env.Call(ScriptDispatch, t);
  EXPECT_EQ(Var(1), 1u);
  EXPECT_EQ(T(t).wait_counter.get(), 0u);
  EXPECT_EQ(T(t).script_ptr.get(), Buffer(0) + 16 + 10 + 2);  // behind "= var[1] += 1" and the yield
}

TEST_F(DispatchTest, FilesFailingTheHeaderCheckStartNothing) {
  auto good = Asm("L0:\n  end\n");
  struct Case {
    const char* name;
    size_t at;
    uint32_t word;
  } cases[] = {
      {"magic", 0, 0x00525351 | 1u << 24},
      {"format version", 0, 0x00435351 | 2u << 24},
      {"no labels", 8, 0},
      {"label table over the text table", 8, 5},
      {"text table past the buffer", 8, 1 | 60000u << 16},
      {"label past the buffer", 12, 204800},
  };
  for (const auto& c : cases) {
    env.Call(ScriptInitThreads);
    auto file = good;
    for (int i = 0; i < 4; ++i) file[c.at + i] = uint8_t(c.word >> (8 * i));
    LogCapture log("script");
    EXPECT_EQ(Start(file), 0u) << c.name;
    EXPECT_EQ(log.Lines(), 1u) << c.name;
    EXPECT_FALSE(Live(Pool(0))) << c.name;
  }
  env.Call(ScriptInitThreads);
  LogCapture log("script");
  EXPECT_EQ(env.Call(ScriptLoadAndStart, 362u, 9u).u32(), 0u);  // no slot 9
  EXPECT_EQ(env.Call(ScriptLoadAndStart, kScriptFileNameCount, 0u).u32(), 0u);
  EXPECT_EQ(log.Lines(), 2u);
}

// Files cut and flipped as the loader reads them: the header check says what is wrong with the
// file as long as it is, not as long as its slot.
TEST_F(DispatchTest, CutAndFlippedFilesSayWhatIsWrong) {
  const auto plain = Asm("L0:\n  end\n");                 // 18 bytes: label 0 at 16
  const auto texts = Asm("L0:\n  end\n.text 1, 2, 3\n");  // 25 bytes: text table at 16, code 20, text 22
  auto cut = [](std::vector<uint8_t> f, size_t n) {
    f.resize(n);
    return f;
  };
  auto flip = [](std::vector<uint8_t> f, size_t at) {
    f[at] ^= 0xFF;
    return f;
  };
  auto pad = plain;
  pad.resize(204801);
  struct Case {
    std::vector<uint8_t> file;
    std::string line;
  } cases[] = {
      {{}, "cannot be opened, or is empty"},
      {cut(plain, 7), "file of 7 bytes is shorter than its header"},
      {cut(plain, 14), "label table of 1 entries runs past the end of the 14-byte file"},
      {cut(plain, 16), "label 0 at offset 16, past the end of the 16-byte file"},
      {cut(texts, 18), "text table of 1 entries at offset 16 runs past the end of the 18-byte file"},
      {cut(texts, 21), "text 0 at offset 22, past the end of the 21-byte file"},
      {flip(plain, 1), "not a script file"},
      {flip(plain, 8), "label table of 254 entries runs past the end of the 18-byte file"},
      {pad, "file of 204801 bytes is larger than the 204800-byte slot"},
  };
  for (const auto& c : cases) {
    env.Call(ScriptInitThreads);
    LogCapture log("script");
    EXPECT_EQ(Start(c.file), 0u) << c.line;
    EXPECT_TRUE(log.Contains("script file 362 (game:\\script\\362.qsc): " + c.line))
        << c.line << "\n"
        << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(Live(Pool(0))) << c.line;
  }
}

// Labels, texts and the thread's reads end at the file's end, not at its slot's: the bytes
// behind it are whatever the buffer held.
TEST_F(DispatchTest, ReadsStopAtTheFilesEnd) {
  struct Case {
    std::string text;
    size_t cut;        // bytes taken off the end
    std::string line;  // "": the read past the end of the file
  } cases[] = {
      {"L0:\n  = var[1] = 1\n", 0, ""},
      {"L0:\n  = var[1] = 1\n  wait 5\n", 1, ""},
      {"L0:\n  = var[1] = 1\n  gototable 100, T\nT:\n  .le16 0\n", 0,
       "entry 100 of a label table, past the end of the"},
  };
  for (const auto& c : cases) {
    env.Call(ScriptInitThreads);
    ClearVars();
    // A buffer that held a longer file before: its old bytes run on as commands.
    std::memset(rex::GuestHost(base, Buffer(0)), 0, 204800);
    auto file = Asm(c.text);
    file.resize(file.size() - c.cut);
    const std::string line =
        c.line.empty() ? fmt::format("past the end of the {}-byte script file", file.size()) : c.line;
    LogCapture log("script");
    uint32_t t = Start(file);
    ASSERT_NE(t, 0u) << c.text;
    Frames(2);
    EXPECT_EQ(Var(1), 1u) << c.text;
    EXPECT_FALSE(Live(t)) << c.text;
    EXPECT_TRUE(log.Contains(line)) << c.text << "\n" << ::testing::PrintToString(log.lines());
  }
}

// Scripts may write guest words, but not the ones through which the title reaches its blocks.
TEST_F(DispatchTest, WritesToTheTitlesPointerWordsEndTheThread) {
  struct Case {
    uint32_t addr;
    uint32_t index;
  } cases[] = {
      {gScriptVars.addr, 0},  {gGameFlags.addr, 0}, {gSlotThumbnails.addr, 0},
      {gScriptFiles.addr, 2}, {gDrawSlots.addr, 0}, {gSoundBankBuffers.addr, 1},
  };
  for (const auto& c : cases) {
    env.Call(ScriptInitThreads);
    const uint32_t target = c.addr + 4 * c.index;
    const uint32_t before = env.Read32(target);
    LogCapture log("script");
    uint32_t t = StartText(fmt::format("L0:\n  = mem[{}, {}] = 0x82860000\n  = var[1] = 1\n  end\n", c.addr, c.index));
    ClearVars();
    Frames(1);
    EXPECT_EQ(env.Read32(target), before) << std::hex << target;
    EXPECT_FALSE(Live(t));
    EXPECT_EQ(Var(1), 0u);
    EXPECT_TRUE(log.Contains("holds one of the title's pointers")) << ::testing::PrintToString(log.lines());
  }
  // Other title words stay writable.
  env.Call(ScriptInitThreads);
  StartText(fmt::format("L0:\n  = mem[{}, 0] = 77\n  end\n", gSetting0.addr));
  Frames(1);
  EXPECT_EQ(env.Read32(gSetting0), 77u);
}

// A thread in slot 1 holds something bad; the thread of slot 0 counts frames beside it.
TEST_F(DispatchTest, BadScriptDataEndsOnlyItsThread) {
  const std::string buf1 = "(label(L0) - 16)";  // the base of the bad thread's buffer
  struct Case {
    std::string name;
    std::string text;
    std::function<void(std::vector<uint8_t>&)> patch;
  } cases[] = {
      {"opcode without a table", "L0:\n  end\n", [](auto& f) { f[16] = 0x7F; }},
      {"opcode 0xFF", "L0:\n  end\n", [](auto& f) { f[16] = 0xFF; }},
      {"empty table entry", "L0:\n  end\n", [](auto& f) { f[17] = 97; }},
      {"index past a table", "L0:\n  end\n", [](auto& f) { f[16] = 0x90, f[17] = 200; }},
      {"a turn that never yields", "L0:\n  goto L0\n", nullptr},
      {"pointer outside the buffers", "L0:\n  = word[8] = 0x10\n  end\n", nullptr},
      {"read past the buffer's end", "L0:\n  = word[8] = " + buf1 + " + 204799\n", nullptr},
      {"label past the header's count", "L0:\n  goto L0\n", [](auto& f) { f[18] = 5; }},
      {"label offset past the buffer", "L0:\n  = mem[" + buf1 + " + 12, 0] = 0x500\n  goto L0\n", nullptr},
      {"slot without a buffer", "L0:\n  = var[1] = label(9, L0)\n  end\n", nullptr},
      {"over 99 tokens",
       "L0:\n  = var[1] = 1" +
           [] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += " + 1";
             return s;
           }() +
           "\n",
       nullptr},
      {"binary operator first", "L0:\n  = {@3:1 5}\n  end\n", nullptr},
      {"binary operator last", "L0:\n  = {5 @3:1}\n  end\n", nullptr},
      {"prefix operator without its operand", "L0:\n  = {7 @1:1 @40:2}\n  end\n", nullptr},
      {"two-operand prefix with one", "L0:\n  = {@46:1 5}\n  end\n", nullptr},
      {"assignment without a value", "L0:\n  = {@40:0 5 @20:0}\n  end\n", nullptr},
      {"variable 3200", "L0:\n  = var[3200] = 1\n  end\n", nullptr},
      {"variable -1", "L0:\n  = var[1] = var[-1]\n  end\n", nullptr},
      {"flag 3200", "L0:\n  = flag[3200] = 1\n  end\n", nullptr},
      {"thread word 79", "L0:\n  = word[79] = 1\n  end\n", nullptr},
      {"thread word -1", "L0:\n  = var[1] = word[-1]\n  end\n", nullptr},
      {"a list link", "L0:\n  = word[2] = 0\n  end\n", nullptr},
      {"guest word not mapped", "L0:\n  = mem[0x10, 0] = 1\n  end\n", nullptr},
      {"script word not mapped", "L0:\n  = var[1] = le[0x10, 0]\n  end\n", nullptr},
      // Each child frees its parent and spawns the next into the record just freed.
      {"spawns nested without end", "L0:\n  spawn 2, 1, L1\n  end\nL1:\n  free word[7]\n  spawn 2, 1, L1\n  end\n",
       nullptr},
  };
  for (const auto& c : cases) {
    env.Call(ScriptInitThreads);
    SetVar(10, 0);
    ASSERT_NE(StartText("L0:\n  = var[10] += 1\n  yield\n  goto L0\n", 0), 0u) << c.name;
    auto file = Asm(c.text);
    ASSERT_FALSE(file.empty()) << c.name;
    if (c.patch) c.patch(file);
    uint32_t bad = Start(file, 1);
    ASSERT_NE(bad, 0u) << c.name;
    LogCapture log("script");
    Frames(2);
    EXPECT_EQ(Var(10), 2u) << c.name;
    EXPECT_FALSE(Live(bad)) << c.name;
    EXPECT_EQ(log.Lines(), 1u) << c.name;
    if (log.Lines() == 1) {
      EXPECT_TRUE(log.Contains("thread ended")) << c.name << ": " << log.lines()[0];
      if (c.name != "pointer outside the buffers") {
        EXPECT_TRUE(log.Contains("script file 362 offset 0x")) << log.lines()[0];
      }
    }
  }
}

}  // namespace
}  // namespace quarn::test
