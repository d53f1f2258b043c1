// The assembler: errors by line, files that read back as the same text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tools/script_asm/script_asm.h"

namespace quarn::test {
namespace {

TEST(ScriptAsmTest, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"L0:\n  jump L0\n", "line 2: unknown command 'jump'"},
      {"L0:\n  goto L9\n", "line 2: no label 'L9'"},
      {"L0:\nL0:\n", "line 2: label 'L0' defined twice"},
      {"L0:\n  wait 70000\n", "line 2: operand '70000' out of range"},
      {"L0:\n  wait\n", "line 2: wait takes 1 operand(s)"},
      {"L0:\n  evalopt 2\n", "line 2: evalopt takes 2 operand(s)"},
      {"L0:\n  goto 70000\n", "line 2: label number '70000' out of range"},
      {"L0:\n  = 1 + \n", "line 2: unexpected 'end of line'"},
      {"L0:\n  = 3 = 4\n", "line 2: an assignment needs var[], flag[], le[], word[] or mem[] on its left"},
      {"L0:\n  = (1\n", "line 2: expected ')'"},
      {"  end\n", "line 1: no label (the first label is where a script starts)"},
      {"L0:\n  end\n  .le16 1, 65536\n", "line 3: value '65536' does not fit 16 bits"},
  };
  for (const auto& c : cases) {
    auto r = script_asm::Assemble(c.text);
    EXPECT_TRUE(r.file.empty()) << c.text;
    ASSERT_EQ(r.errors.size(), 1u) << c.text;
    EXPECT_EQ(r.errors[0], c.error);
  }
}

// Fields in the code at their label, for the commands that take a label of data.
TEST(ScriptAsmTest, SixteenBitDataLiesInTheCodeAtItsLabel) {
  auto r = script_asm::Assemble("L0:\n  end\nfields:\n  .le16 1, 0x1234, 65535\n");
  ASSERT_EQ(r.errors, std::vector<std::string>{});
  const uint32_t at = 12 + 4 * 2;  // the header, two labels: code starts after the label table
  ASSERT_GE(r.file.size(), at + 2 + 6);
  EXPECT_EQ(r.file[12 + 4] | r.file[12 + 5] << 8, int(at + 2));  // label 1, after `end`
  EXPECT_EQ(std::vector<uint8_t>(r.file.begin() + at + 2, r.file.begin() + at + 8),
            (std::vector<uint8_t>{0x01, 0x00, 0x34, 0x12, 0xFF, 0xFF}));
}

TEST(ScriptAsmTest, ChainsGetFallingLevelsAndFilesReadBack) {
  auto e = script_asm::AssembleExpression("10 - 1 - 2 - 3");
  // 10 @4:3 1 @4:2 2 @4:1 3: the leftmost subtraction binds first.
  EXPECT_EQ(e.file, (std::vector<uint8_t>{0x8A, 0, 4, 3, 0x81, 0, 4, 2, 0x82, 0, 4, 1, 0x83, 0, 0}));

  const char* text =
      "start:\n  = var[5] += 3 * (2 + 1)\n  wait 3\nloop:\n  yield\n  goto loop\n  spawn 1, 2, start\n"
      "  free word[7]\n  evalopt 1\n  evalopt 2, var[1] = 1\n  callslot 1, 7\n  end\n.text 1, 2, 255\n";
  auto r = script_asm::Assemble(text);
  ASSERT_EQ(r.errors, std::vector<std::string>{});
  std::string error;
  std::string back = script_asm::Disassemble(r.file, &error);
  ASSERT_EQ(error, "");
  auto again = script_asm::Assemble(back);
  ASSERT_EQ(again.errors, std::vector<std::string>{}) << back;
  EXPECT_EQ(again.file, r.file) << back;
  EXPECT_EQ(script_asm::Disassemble(again.file), back);
  EXPECT_NE(back.find("  goto L1\n"), std::string::npos) << back;
  EXPECT_NE(back.find("  callslot 1, 7\n"), std::string::npos) << back;  // a label of slot 1's file
  EXPECT_NE(back.find("  evalopt 1\n"), std::string::npos) << back;
  EXPECT_EQ(script_asm::Disassemble({1, 2, 3}, &error), "");
  EXPECT_FALSE(error.empty());
}

TEST(ScriptAsmTest, DocumentedCommandListIsTheTable) {
  std::ifstream in(QUARN_SOURCE_DIR "/docs/script.md");
  std::string doc(std::istreambuf_iterator<char>(in), {});
  const std::string begin = "<!-- opcodes: quarn-data script opcodes -->\n", end = "<!-- end of opcodes -->";
  size_t b = doc.find(begin), e = doc.find(end);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(e, std::string::npos);
  EXPECT_EQ(doc.substr(b + begin.size(), e - b - begin.size()), script_asm::OpcodeTable())
      << "run quarn-data script opcodes into docs/script.md";
}

// A byte that selects the operands behind it: each form reads back to the same bytes, and a
// count that does not match the selected operands is an error.
TEST(ScriptAsmTest, SelectingOperandsReadBack) {
  const std::string text =
      "L0:\n  trig 0, 10, 5\n  trig 2, 10, 1, 2\n  trig 4, 10, 1, 2, 3\n  trig 9\n  achievement 1, 7\n"
      "  achievement 0\n  dialog 2, 9\n  dialog 3, 0\n  dialog 5\n.text 72, 0\n";
  auto r = script_asm::Assemble(text);
  ASSERT_EQ(r.errors, std::vector<std::string>{});
  std::string back = script_asm::Disassemble(r.file);
  EXPECT_EQ(script_asm::Assemble(back).file, r.file) << back;
  EXPECT_NE(back.find("  dialog 3, 0\n"), std::string::npos) << back;
  for (const char* bad : {"L0:\n  trig 2, 10, 1\n", "L0:\n  achievement 0, 3\n", "L0:\n  dialog 4\n"}) {
    EXPECT_FALSE(script_asm::Assemble(bad).errors.empty()) << bad;
  }
}

// Tails that mix operand kinds (an expression then a label, a byte) read back operand by operand.
TEST(ScriptAsmTest, MixedTailsReadBack) {
  const std::string text =
      "L0:\n  queue 1, 9, L0\n  queue 5, 1, 2, 3, 4, 5, 6, 7\n  queue 0\n  thumbs 0, 3\n  thumbs 1\n"
      "  mapblit 1, 0, 1, 2, 3, 4, 5, 6\n  mapblit 2\n  mapblit 0, 1, 2, 3\n  wavelist 4, 1, 2, 3, 4, 5, 6\n"
      "  entrypair 0, 1, 2\n  entrypair 1\n  showtext 3, 1, 2, 3, 7\n  logappend 3, 5, 1, 2, 3\n"
      "  choice 2, 4, 8\n" +
      std::string(".text 255\n.text 255\n.text 255\n.text 255\n.text 255\n.text 255\n.text 255\n.text 255\n");
  auto r = script_asm::Assemble(text);
  ASSERT_EQ(r.errors, std::vector<std::string>{});
  std::string error;
  std::string back = script_asm::Disassemble(r.file, &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(script_asm::Assemble(back).file, r.file) << back;
  for (const char* line : {"  queue 1, {9}, L0\n", "  thumbs 0, 3\n", "  mapblit 2\n", "  choice 2, 4, {8}\n"}) {
    EXPECT_NE(back.find(line), std::string::npos) << line << back;
  }
  for (const char* bad : {"L0:\n  queue 1, 9\n", "L0:\n  thumbs 1, 3\n", "L0:\n  mapblit 2, 0\n"}) {
    EXPECT_FALSE(script_asm::Assemble(bad).errors.empty()) << bad;
  }
}

// Bytes no thread runs into (behind an end or an unconditional jump, up to the next label) that
// do not read as commands are the data the assembler laid there; commands there stay commands.
TEST(ScriptAsmTest, DataBehindAJumpReadsBackAsData) {
  struct Case {
    const char* text;
    const char* line;  // expected in the disassembly
  };
  const Case cases[] = {
      {"L0:\n  goto L0\n  .le16 65535, 3\nL1:\n  end\n", "  .le16 65535, 3\nL1:\n"},
      {"L0:\n  end\n  .le16 65535, 2\n", "  .le16 65535, 2\n"},
      {"L0:\n  return\n  .le16 0x1FF\nL1:\n  end\n", "  .le16 511\n"},
      {"L0:\n  goto L1\n  yield\nL1:\n  end\n", "  yield\nL1:\n"},
  };
  for (const Case& c : cases) {
    auto r = script_asm::Assemble(c.text);
    ASSERT_EQ(r.errors, std::vector<std::string>{}) << c.text;
    std::string error;
    std::string back = script_asm::Disassemble(r.file, &error);
    EXPECT_EQ(error, "") << c.text;
    EXPECT_NE(back.find(c.line), std::string::npos) << back;
    EXPECT_EQ(script_asm::Assemble(back).file, r.file) << back;
  }
  // The same bytes where a thread runs into them are no command.
  std::string error;
  EXPECT_EQ(script_asm::Disassemble(script_asm::Assemble("L0:\n  yield\n  .le16 65535\n").file, &error), "");
  EXPECT_NE(error.find("unknown command"), std::string::npos) << error;
  // Data behind a label that the flow runs on to (a word read as a table, not as a command).
  auto table = script_asm::Assemble("L0:\n  textbank 0, L1\nL1:\n  .le16 11\n");
  ASSERT_EQ(table.errors, std::vector<std::string>{});
  error.clear();
  std::string back = script_asm::Disassemble(table.file, &error);
  EXPECT_EQ(error, "");
  EXPECT_NE(back.find(".le16 11"), std::string::npos) << back;
  EXPECT_EQ(script_asm::Assemble(back).file, table.file) << back;
  // A labelled table whose first words read as a command running across the next label (label
  // numbers 16 and 17: a scene command and an operator byte) is data too.
  auto jump = script_asm::Assemble("L0:\n  gotoslotx 4, L2\nT:\n  .le16 16, 17\nL2:\n  return\n");
  ASSERT_EQ(jump.errors, std::vector<std::string>{});
  error.clear();
  back = script_asm::Disassemble(jump.file, &error);
  EXPECT_EQ(error, "");
  EXPECT_NE(back.find(".le16 16, 17"), std::string::npos) << back;
  EXPECT_EQ(script_asm::Assemble(back).file, jump.file) << back;
  // The code's last word, behind a label, whose command would need operands past the code.
  auto last = script_asm::Assemble("L0:\n  end\nB:\n  .le16 1\n.msg \"x\"\n");
  ASSERT_EQ(last.errors, std::vector<std::string>{});
  error.clear();
  back = script_asm::Disassemble(last.file, &error);
  EXPECT_EQ(error, "");
  EXPECT_NE(back.find(".le16 1\n"), std::string::npos) << back;
  EXPECT_EQ(script_asm::Assemble(back).file, last.file) << back;
}

TEST(ScriptAsmTest, TheSamplesScriptsReadBack) {
  for (const char* name : {"362", "363", "364", "365", "366", "367"}) {
    std::ifstream in(std::string(QUARN_SOURCE_DIR) + "/sample/script/" + name + ".qs");
    ASSERT_TRUE(in) << name;
    auto r = script_asm::Assemble(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(r.errors, std::vector<std::string>{}) << name;
    std::string error;
    std::string back = script_asm::Disassemble(r.file, &error);
    EXPECT_EQ(error, "") << name;
    EXPECT_EQ(script_asm::Assemble(back).file, r.file) << name;
  }
}

TEST(ScriptAsmTest, TextNumbersPastTheFilesTextsAreRefused) {
  struct Case {
    const char* text;
    const char* error;  // "" when it assembles
  };
  const Case cases[] = {
      {"L0:\n  showtext 0, 0, 5\n.text 255\n", "line 2: text 5 past the file's texts (it has 1)"},
      {"L0:\n  showtext 0, 0, 0\n.text 255\n", ""},
      {"L0:\n  breakchars 0, 1\n.text 255\n", "line 2: text 1 past the file's texts (it has 1)"},
      {"L0:\n  auxwindow 2, 0\n", "line 2: text 0 past the file's texts (it has 0)"},
      {"L0:\n  choice 1, 2\n.msg \"a\"\n.text 255\n", "line 2: text 2 past the file's texts (it has 2)"},
      {"L0:\n  choice 1, 1\n.msg \"a\"\n.text 255\n", ""},
  };
  for (const Case& c : cases) {
    auto r = script_asm::Assemble(c.text);
    if (*c.error == 0) {
      EXPECT_EQ(r.errors, std::vector<std::string>{}) << c.text;
    } else {
      EXPECT_EQ(r.errors, std::vector<std::string>{c.error}) << c.text;
    }
  }
}

}  // namespace
}  // namespace quarn::test
