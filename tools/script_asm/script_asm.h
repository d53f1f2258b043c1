#pragma once
// The script assembler: script text to a script file and back, by the interpreter's own
// command table (title/script/opcodes.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::script_asm {

struct AsmResult {
  std::vector<uint8_t> file;        // empty when there are errors
  std::vector<std::string> errors;  // "line N: ..."
};

AsmResult Assemble(std::string_view text);

// Text that assembles to the same file; "" and an error when the file is not one of ours.
std::string Disassemble(const std::vector<uint8_t>& file, std::string* error = nullptr);

// The encoded expression alone (its terminating 0 included), for tests of the evaluator.
AsmResult AssembleExpression(std::string_view text);

// A message text in the form of '.msg "..."' (without the quotes) as encoded bytes, its end
// byte included: characters by the glyph map, control codes by their {escapes}.
AsmResult EncodeText(std::string_view text);

// The command list as a Markdown table, for docs/script.md.
std::string OpcodeTable();

}  // namespace quarn::script_asm
