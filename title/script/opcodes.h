#pragma once
// The script command set: one line a command, read by the interpreter (its handler tables) and
// by the assembler (names and operands). Nothing here depends on the runtime.
//
// X(opcode, index, handler, name, operands): operands are read in order, one letter each:
//   b  u8            w  LE16 value     l  LE16 label number
//   d  LE32 value    e  encoded expression
#include <cstdint>
#include <string_view>

// clang-format off
#define QUARN_SCRIPT_OPCODES(X)                          \
  X(0x00, 0, ScriptCmdEndThread, "end", "")              \
  X(0x00, 2, ScriptCmdSpawnThread, "spawn", "bbl")       \
  X(0x00, 3, ScriptCmdFreeThread, "free", "e")           \
  X(0x00, 6, ScriptCmdYield, "yield", "")                \
  X(0x00, 9, ScriptCmdWaitFrames, "wait", "w")           \
  X(0x00, 10, ScriptCmdGoto, "goto", "l")
// clang-format on

namespace quarn::script {

// Opcode 0xFE is an expression statement: one encoded expression, no index byte.
constexpr uint8_t kScriptExprStatement = 0xFE;

struct ScriptOpcodeTable {
  uint8_t opcode;
  uint8_t entries;
};
// The six handler tables in the order gScriptCommandTables lays them.
inline constexpr ScriptOpcodeTable kScriptOpcodeTables[6] = {{0x00, 98}, {0x80, 98}, {0x01, 50},
                                                             {0x81, 50}, {0x10, 66}, {0x90, 69}};

// Table number of an opcode byte, -1 for a byte that names none.
constexpr int ScriptOpcodeTableOf(uint8_t opcode) {
  for (int t = 0; t < 6; ++t) {
    if (kScriptOpcodeTables[t].opcode == opcode) return t;
  }
  return -1;
}
// First entry of table t in gScriptCommandTables.
constexpr int ScriptOpcodeTableStart(int t) {
  int start = 0;
  for (int i = 0; i < t; ++i) start += kScriptOpcodeTables[i].entries;
  return start;
}

struct ScriptOpcodeInfo {
  uint8_t opcode;
  uint8_t index;
  std::string_view name;
  std::string_view operands;
};

#define QUARN_SCRIPT_OPCODE_INFO(op, idx, handler, name, operands) ScriptOpcodeInfo{op, idx, name, operands},
inline constexpr ScriptOpcodeInfo kScriptOpcodes[] = {QUARN_SCRIPT_OPCODES(QUARN_SCRIPT_OPCODE_INFO)};
#undef QUARN_SCRIPT_OPCODE_INFO

constexpr bool ScriptOpcodesValid() {
  for (const auto& a : kScriptOpcodes) {
    int t = ScriptOpcodeTableOf(a.opcode);
    if (t < 0 || a.index >= kScriptOpcodeTables[t].entries) return false;
    for (char c : a.operands) {
      if (c != 'b' && c != 'w' && c != 'l' && c != 'd' && c != 'e') return false;
    }
    for (const auto& b : kScriptOpcodes) {
      if (&a != &b && ((a.opcode == b.opcode && a.index == b.index) || a.name == b.name)) return false;
    }
  }
  return true;
}
static_assert(ScriptOpcodesValid(), "each command has one valid table entry and its own name");

// Script file header (little-endian words): magic and format version, text table offset, label
// and text counts, then the label table.
constexpr uint32_t kScriptMagic = 0x00435351;  // "QSC" and the version byte above it
constexpr uint32_t kScriptFormatVersion = 1;
constexpr uint32_t kScriptHeaderBytes = 12;
constexpr uint32_t kScriptBufferBytes = 204800;

}  // namespace quarn::script
