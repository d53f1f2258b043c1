// Expressions: operand encodings, levels, arithmetic at its edges, assignments.
#include <climits>

#include "tests/title/script/script_fixture.h"

namespace quarn::test {
namespace {

class ExprTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    thread_ = StartText("L0:\n  end\n");
    ASSERT_NE(thread_, 0u);
    // The expressions are laid into the buffer by hand, behind the file: the slot is taken whole.
    script::SetFileLength(0, script::kScriptBufferBytes);
    out_ = env.heap().Alloc(4, true);
  }
  // Evaluates raw expression bytes laid behind the file's code; the value, or `kept` when the
  // evaluation failed (out keeps its word).
  int32_t EvalBytes(const std::vector<uint8_t>& bytes, int32_t kept = 0x5A5A5A5A) {
    uint32_t at = Buffer(0) + 0x1000;
    std::memcpy(rex::GuestHost(base, at), bytes.data(), bytes.size());
    T(thread_).script_ptr = at;
    env.Write32(out_, uint32_t(kept));
    env.Call(ScriptEvalExpression, thread_, out_);
    EXPECT_EQ(T(thread_).script_ptr.get(), at + bytes.size()) << "the pointer rests behind the 0 byte";
    return int32_t(env.Read32(out_));
  }
  int32_t Eval(const std::string& text, int32_t kept = 0x5A5A5A5A) {
    auto r = script_asm::AssembleExpression(text);
    EXPECT_EQ(r.errors, std::vector<std::string>{}) << text;
    return EvalBytes(r.file, kept);
  }
  uint32_t thread_ = 0, out_ = 0;
};

TEST_F(ExprTest, OperandEncodings) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t value;
  } cases[] = {
      {{0x85, 0x00, 0x00}, 5},
      {{0x9F, 0x00, 0x00}, -1},
      {{0xA1, 0x00, 0x00, 0x00}, 256},
      {{0xB0, 0x00, 0x00, 0x00}, -4096},
      {{0xC1, 0x02, 0x03, 0x00, 0x00}, 66306},
      {{0xD0, 0x00, 0x00, 0x00, 0x00}, -1048576},
      {{0xE0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, 256},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(EvalBytes(c.bytes), c.value) << int(c.bytes[0]);
}

TEST_F(ExprTest, ValuesOfTheOperators) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"2 + 3 * 4", 14},
      {"{2 @3:1 3 @1:1 4}", 20},          // one level: left to right
      {"10 - 1 - 2 - 3", 4},              // a chain reduces left-associatively
      {"{10 @4:1 1 @4:1 2 @4:1 3}", 10},  // hand-made equal levels: (10 - 1) - (2 - 3)
      {"100 / 10 / 5", 2},
      {"(1 + 2) * 3", 9},
      {"7 / 0", INT_MAX},
      {"7 % 0", INT_MAX},
      {"-7 / 2", -3},
      {"-7 % 2", -1},
      {"0x80000000 / -1", INT_MIN},
      {"0x80000000 % -1", 0},
      {"0x7FFFFFFF + 1", INT_MIN},
      {"1 << 32", 0},
      {"1 << 40", 0},
      {"5 << 64", 5},
      {"-8 >> 40", -1},
      {"8 >> 40", 0},
      {"~0", -1},
      {"6 & 3 | 8 ^ 1", 11},
      {"3 < 4", 1},
      {"-1 < 0", 1},
      {"4 <= 4", 1},
      {"4 != 4", 0},
      {"2 == 2", 1},
      {"rand(0)", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

TEST_F(ExprTest, ReadsVariablesFlagsThreadWordsAndLabels) {
  SetVar(5, 1234);
  SetFlag(77, true);
  EXPECT_EQ(Eval("var[5]"), 1234);
  EXPECT_EQ(Eval("var[2 + 3] + 1"), 1235);
  EXPECT_EQ(Eval("flag[77]"), 1);
  EXPECT_EQ(Eval("flag[78]"), 0);
  EXPECT_EQ(uint32_t(Eval("word[8]")), Buffer(0) + 0x1000 + 5);  // its script pointer, already behind
  EXPECT_EQ(uint32_t(Eval("label(L0)")), Buffer(0) + 16);        // one label, no texts: code at 16
  EXPECT_EQ(uint32_t(Eval("label(0, L0)")), Buffer(0) + 16);
  EXPECT_EQ(uint32_t(Eval("mem[" + std::to_string(gScriptVars.addr) + ", 0]")), Word(gScriptVars));
  EXPECT_EQ(Eval("le[" + std::to_string(Buffer(0)) + ", 2]"), 1);  // the label count word
}

TEST_F(ExprTest, AssignmentsWriteTheirTargetAndTheResultWord) {
  SetVar(5, 10);
  EXPECT_EQ(Eval("var[5] += 3"), 3);  // the value is the right-hand side
  EXPECT_EQ(Var(5), 13u);
  EXPECT_EQ(T(thread_).result.get(), 13u);

  struct Case {
    const char* text;
    uint32_t before, after;
  } cases[] = {
      {"var[6] = 7", 0, 7},
      {"var[6] *= 3", 5, 15},
      {"var[6] /= 0", 5, 0x7FFFFFFF},
      {"var[6] -= 7", 5, uint32_t(-2)},
      {"var[6] %= 3", 5, 2},
      {"var[6] <<= 2", 5, 20},
      {"var[6] >>= 1", 5, 2},
      {"var[6] &= 4", 5, 4},
      {"var[6] |= 2", 5, 7},
      {"var[6] ^= 1", 5, 4},
      {"var[6]++", 5, 6},
      {"var[6]--", 5, 4},
      {"{@40:0 6 @31:0 9}", 5, 5},  // code 31 writes the old value back
  };
  for (const auto& c : cases) {
    SetVar(6, c.before);
    Eval(c.text);
    EXPECT_EQ(Var(6), c.after) << c.text;
  }

  EXPECT_EQ(Eval("flag[9] = 2"), 2);
  EXPECT_TRUE(Flag(9));
  Eval("flag[9] = 0");
  EXPECT_FALSE(Flag(9));

  uint32_t word = Buffer(0) + 0x2000;
  env.Write32(word, 0x11223344);
  EXPECT_EQ(Eval("le[" + std::to_string(word) + ", 0] = 5"), 5);
  EXPECT_EQ(env.Read32(word), 0x11223344u);  // not stored
  EXPECT_EQ(T(thread_).result.get(), 5u);
  Eval("mem[" + std::to_string(word - 4) + ", 1] = 0x55");
  EXPECT_EQ(env.Read32(word), 0x55u);
  Eval("word[30] = 99");
  EXPECT_EQ(T(thread_).free_words[2].get(), 99u);
  EXPECT_EQ(Eval("{@20:0 42}"), 42);  // no target: only the result word
  EXPECT_EQ(T(thread_).result.get(), 42u);
}

TEST_F(ExprTest, KeptSlotsFailedEvaluationsAndTheTwiceAppliedCompound) {
  EXPECT_EQ(Eval("2 + 3"), 5);
  EXPECT_EQ(Eval("kept"), 5);
  EXPECT_EQ(Eval("{}"), 5);               // only the 0 byte: slot 0's kept value
  EXPECT_EQ(Eval("{5 6}", -3), -3);       // two operands and no operator: out is left
  EXPECT_EQ(Eval("{5 @3:0 6}", -3), -3);  // an operator of level 0 is never applied
  // A compound assignment above level 0 with a reduced left side takes effect twice.
  SetVar(5, 10);
  Eval("{@40:0 1 @3:2 4 @23:1 3}");
  EXPECT_EQ(Var(5), 16u);
  SetVar(5, 10);
  Eval("var[1 + 4] += 3");  // the assembler's level 0 applies it once
  EXPECT_EQ(Var(5), 13u);
}

}  // namespace
}  // namespace quarn::test
