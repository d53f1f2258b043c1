#pragma once
// The script command set: one line a command, read by the interpreter (its handler tables) and
// by the assembler (names and operands). Nothing here depends on the runtime.
//
// X(opcode, index, handler, name, operands): operands are read in order, one letter each:
//   b  u8            w  LE16 value     l  LE16 label number
//   d  LE32 value    e  encoded expression
//   o  u8 n, then an encoded expression only when n is 2 or more
#include <cstdint>
#include <string_view>

// clang-format off
#define QUARN_SCRIPT_OPCODES(X)                                       \
  X(0x00, 0, ScriptCmdEndThread, "end", "")                           \
  X(0x00, 1, ScriptCmdSpawnThreadExpr, "spawnx", "eel")               \
  X(0x00, 2, ScriptCmdSpawnThread, "spawn", "bbl")                    \
  X(0x00, 3, ScriptCmdFreeThread, "free", "e")                        \
  X(0x00, 4, ScriptCmdSuspendSelf, "suspend", "")                     \
  X(0x00, 5, ScriptCmdLoadSelf, "self", "")                           \
  X(0x00, 6, ScriptCmdYield, "yield", "")                             \
  X(0x00, 7, ScriptCmdYieldMark, "yieldmark", "")                     \
  X(0x00, 8, ScriptCmdWaitFramesExpr, "waitx", "e")                   \
  X(0x00, 9, ScriptCmdWaitFrames, "wait", "w")                        \
  X(0x00, 10, ScriptCmdGoto, "goto", "l")                             \
  X(0x00, 11, ScriptCmdGotoIndexed, "gototable", "el")                \
  X(0x00, 12, ScriptCmdLoadLabelAddress, "labeladdr", "l")            \
  X(0x00, 13, ScriptCmdGotoIf, "gotoif", "bel")                       \
  X(0x00, 14, ScriptCmdGotoIfValue, "gotoifvalue", "el")              \
  X(0x00, 15, ScriptCmdGotoSlotExpr, "gotoslotx", "el")               \
  X(0x00, 16, ScriptCmdGotoSlot, "gotoslot", "bl")                    \
  X(0x00, 17, ScriptCmdCall, "call", "l")                             \
  X(0x00, 18, ScriptCmdCallSlotExpr, "callslotx", "el")               \
  X(0x00, 19, ScriptCmdCallSlot, "callslot", "bl")                    \
  X(0x00, 20, ScriptCmdReturn, "return", "")                          \
  X(0x00, 21, ScriptCmdLoopExpr, "loopx", "le")                       \
  X(0x00, 22, ScriptCmdLoop, "loop", "lw")                            \
  X(0x00, 23, ScriptCmdLoadScriptAsync, "loadscript", "ee")           \
  X(0x00, 24, ScriptCmdLoadScriptAsyncLabel, "chainload", "el")       \
  X(0x00, 32, ScriptCmdGotoIfFlagExpr, "gotoflagx", "bel")            \
  X(0x00, 33, ScriptCmdGotoIfFlag, "gotoflag", "bwl")                 \
  X(0x00, 34, ScriptCmdWaitFlagExpr, "waitflagx", "be")               \
  X(0x00, 35, ScriptCmdWaitFlag, "waitflag", "bw")                    \
  X(0x00, 36, ScriptCmdSetFlagExpr, "setflagx", "e")                  \
  X(0x00, 37, ScriptCmdSetFlag, "setflag", "w")                       \
  X(0x00, 38, ScriptCmdClearFlagExpr, "clearflagx", "e")              \
  X(0x00, 39, ScriptCmdClearFlag, "clearflag", "w")                   \
  X(0x00, 40, ScriptCmdCopyFlagExpr, "copyflagx", "ee")               \
  X(0x00, 41, ScriptCmdCopyFlag, "copyflag", "ww")                    \
  X(0x00, 42, ScriptCmdGotoIfInputExpr, "gotoinputx", "beel")         \
  X(0x00, 43, ScriptCmdGotoIfInput, "gotoinput", "bdbl")              \
  X(0x00, 44, ScriptCmdWaitInputExpr, "waitinputx", "ee")             \
  X(0x00, 45, ScriptCmdWaitInput, "waitinput", "db")                  \
  X(0x00, 46, ScriptCmdWaitInputTimeoutExpr, "waitinputforx", "eee")  \
  X(0x00, 47, ScriptCmdWaitInputTimeout, "waitinputfor", "wdb")       \
  X(0x00, 48, ScriptCmdSetThreadWordExpr, "setwordx", "ee")           \
  X(0x00, 49, ScriptCmdSetThreadWord, "setword", "bd")                \
  X(0x00, 50, ScriptCmdGroupStateExpr, "groupx", "ee")                \
  X(0x00, 51, ScriptCmdGroupState, "group", "bb")                     \
  X(0x00, 52, ScriptCmdGroupFlagsBackup, "groupflags", "b")           \
  X(0x00, 56, ScriptCmdEval2, "eval2", "ee")                          \
  X(0x00, 57, ScriptCmdEval3, "eval3", "eee")                         \
  X(0x00, 58, ScriptCmdEvalSkipByte, "evalbyte", "be")                \
  X(0x00, 59, ScriptCmdEvalYield, "evalyield", "be")                  \
  X(0x00, 60, ScriptCmdEvalOptional, "evalopt", "o")                  \
  X(0x00, 61, ScriptCmdSkipByte, "skipbyte", "b")                     \
  X(0x00, 62, ScriptCmdSkipByteB, "skipbyteb", "b")                   \
  X(0x00, 63, ScriptCmdNop, "nop", "")                                \
  X(0x00, 64, ScriptCmdNoEffect, "noeffect", "")                      \
  X(0x00, 65, ScriptCmdSetVarPairExpr, "vibratex", "eee")             \
  X(0x00, 66, ScriptCmdSetVarPair, "vibrate", "bbb")                  \
  X(0x00, 67, ScriptCmdWaitFramesSkippable, "waitskippable", "ee")    \
  X(0x00, 68, ScriptCmdCopyThreadWords, "copywords", "eeee")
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
      if (c != 'b' && c != 'w' && c != 'l' && c != 'd' && c != 'e' && c != 'o') return false;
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
