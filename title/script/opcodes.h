#pragma once
// The script command set: one line a command, read by the interpreter (its handler tables) and
// by the assembler (names and operands). Nothing here depends on the runtime.
//
// X(opcode, index, handler, name, operands): operands are read in order, one letter each:
//   b  u8            w  LE16 value     l  LE16 label number
//   d  LE32 value    e  encoded expression
//   o  u8 n, then an encoded expression only when n is 2 or more
//   t  u8 operation, then two to four encoded expressions by operation (0, 1: 2; 2: 3; 3, 4: 4)
//   a  u8 operation, then an encoded expression only for operation 1
//   g  u8 operation, then for 2 an encoded expression, for 3 and 4 an LE16 text entry
//   x  u8 options, then an expression for bit 0, an expression, one for bit 1, an LE16 text entry
//   p  u8 operation, then for 2 an LE16 text entry, for 3 a text entry and three expressions
//   c  u8 mode, then for 0 an expression, for 2 a text entry and an expression, else a text entry
//   r  u8 mode, then for 2 an expression
//   k  u8 window, then for 2 and up an LE16 text entry
//   q  u8 operation and window, then by its low four bits: 0 two expressions, 2 and 3 one
//   u  u8 operation, then for 1 an expression and an LE16 label, 2 one expression, 4 two, 5 seven
//   n  u8 operation, then for 1 and 3 five expressions, for 4 and 5 six
//   i  u8 operation, then for 0 and 2 two expressions
//   m  u8 operation, then for 0 three expressions, for 2 none, for the others seven
//   h  u8 operation, then for 0 a u8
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
  X(0x00, 68, ScriptCmdCopyThreadWords, "copywords", "eeee")          \
  X(0x80, 0, ScriptCmdImageSlotCreate, "slotcreate", "beee")          \
  X(0x80, 1, ScriptCmdImageSlotRelease, "slotrelease", "e")           \
  X(0x80, 2, ScriptCmdImageSlotFill, "slotfill", "eeeee")             \
  X(0x80, 3, ScriptCmdImageLoad, "imageload", "eee")                  \
  X(0x80, 4, ScriptCmdTrigCalc, "trig", "t")                          \
  X(0x80, 5, ScriptCmdRequestThumbnail, "thumbnail", "")              \
  X(0x80, 6, ScriptCmdCaptureToSlot, "capture", "e")                  \
  X(0x80, 7, ScriptCmdMovieStart, "moviestart", "bee")                \
  X(0x80, 8, ScriptCmdMovieStop, "movie", "b")                        \
  X(0x80, 16, ScriptCmdChannel4Play, "music", "ee")                   \
  X(0x80, 17, ScriptCmdChannel4Stop, "musicstop", "")                 \
  X(0x80, 18, ScriptCmdChannelPlay, "sound", "bee")                   \
  X(0x80, 19, ScriptCmdChannelStop, "soundstop", "b")                 \
  X(0x80, 20, ScriptCmdSoundChannelReset, "soundreset", "b")          \
  X(0x80, 21, ScriptCmdSoundChannelParam, "soundhold", "b")           \
  X(0x80, 22, ScriptCmdSoundChannelState, "soundstate", "e")          \
  X(0x80, 23, ScriptCmdEffectNext, "effect", "e")                     \
  X(0x80, 24, ScriptCmdLoadThumbnail, "loadthumb", "e")               \
  X(0x80, 25, ScriptCmdLoadVoiceLevels, "loadlevels", "e")            \
  X(0x80, 32, ScriptCmdDeviceSelector, "device", "b")                 \
  X(0x80, 33, ScriptCmdSaveData, "save", "b")                         \
  X(0x80, 34, ScriptCmdSetPresence, "presence", "e")                  \
  X(0x80, 35, ScriptCmdAchievements, "achievement", "a")              \
  X(0x80, 36, ScriptCmdRefreshUser, "user", "b")                      \
  X(0x80, 37, ScriptCmdDialog, "dialog", "g")                         \
  X(0x80, 38, ScriptCmdCursorMenu, "cursormenu", "b")                 \
  X(0x80, 39, ScriptCmdRequestReset, "reset", "")                     \
  X(0x80, 40, ScriptCmdRequestResetAlt, "resetalt", "")         \
  X(0x01, 0, ScriptCmdShowText, "showtext", "x")                      \
  X(0x01, 1, ScriptCmdTextProgress, "textwait", "b")                  \
  X(0x01, 2, ScriptCmdMsgLayoutLoad, "msglayout", "el")               \
  X(0x01, 3, ScriptCmdSetBreakChars, "breakchars", "ww")              \
  X(0x01, 4, ScriptCmdMsgLog, "msglog", "b")                          \
  X(0x01, 5, ScriptCmdMsgWindowShow, "msgwindow", "b")                \
  X(0x01, 6, ScriptCmdSetTextBank, "textbank", "el")                  \
  X(0x01, 7, ScriptCmdLogAppend, "logappend", "p")                    \
  X(0x81, 0, ScriptCmdChoiceOpen, "choice", "c")                      \
  X(0x81, 1, ScriptCmdChoiceRun, "choicerun", "r")                    \
  X(0x81, 2, ScriptCmdAuxWindowOpen, "auxwindow", "k")                \
  X(0x81, 3, ScriptCmdAuxWindowRun, "auxrun", "q")                    \
  X(0x10, 0, ScriptCmdSceneControl, "scenereset", "e")                \
  X(0x10, 1, ScriptCmdImageLoadFill, "effectload", "ee")              \
  X(0x10, 2, ScriptCmdImageFill, "effectfill", "ee")                  \
  X(0x10, 3, ScriptCmdImageLoadAlt, "entryload", "bee")               \
  X(0x10, 4, ScriptCmdEffectSlotSwap, "effectswap", "ee")             \
  X(0x10, 5, ScriptCmdEntrySwap, "entryswap", "ee")                   \
  X(0x10, 6, ScriptCmdEffectSelector, "selector", "beee")             \
  X(0x10, 7, ScriptCmdImageCopy, "effectcopy", "ee")                  \
  X(0x10, 8, ScriptCmdScenePartsMesh, "partsmesh", "ee")              \
  X(0x10, 9, ScriptCmdScenePartsLoad, "partsload", "")                \
  X(0x10, 10, ScriptCmdImageLoadSingle, "pictureload", "e")           \
  X(0x10, 11, ScriptCmdSceneQueue, "queue", "u")                      \
  X(0x10, 12, ScriptCmdSceneMapView, "mapview", "b")                  \
  X(0x10, 13, ScriptCmdSceneMaskIndex, "scrolllayer", "beee")         \
  X(0x10, 14, ScriptCmdSceneLists, "wavelist", "n")                   \
  X(0x10, 15, ScriptCmdSceneBurstStart, "burst", "e")                 \
  X(0x10, 16, ScriptCmdSceneEntryPair, "entrypair", "i")              \
  X(0x10, 17, ScriptCmdSceneMapLoad, "mapload", "eee")                \
  X(0x10, 18, ScriptCmdSceneMaskFill, "mapmasks", "ee")               \
  X(0x10, 19, ScriptCmdSceneMapBlit, "mapblit", "m")                  \
  X(0x10, 20, ScriptCmdSceneMapRelease, "maprelease", "")             \
  X(0x90, 0, ScriptCmdOptions, "options", "b")                        \
  X(0x90, 1, ScriptCmdSoundListOpen, "soundlist", "b")                \
  X(0x90, 2, ScriptCmdThumbScreen, "thumbs", "h")                     \
  X(0x90, 3, ScriptCmdCollection, "collection", "b")                  \
  X(0x90, 4, ScriptCmdItemPopup, "item", "e")                         \
  X(0x90, 5, ScriptCmdMenu, "menu", "")                               \
  X(0x90, 6, ScriptCmdResetState, "resetstate", "b")                  \
  X(0x90, 7, ScriptCmdLoadTableVar, "tablevalue", "ee")               \
  X(0x90, 8, ScriptCmdEval, "eval", "e")                              \
  X(0x90, 9, ScriptCmdSetProgressByte, "progress", "")                \
  X(0x90, 10, ScriptCmdAutoSave, "savepoint", "b")                    \
  X(0x90, 11, ScriptCmdEmpty, "empty", "")                            \
  X(0x90, 12, ScriptCmdLoadSlot, "loadslot", "e")                     \
  X(0x90, 13, ScriptCmdSetMsgMode, "msgmode", "e")                    \
  X(0x90, 14, ScriptCmdMarkSeen, "seen", "e")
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

// Operand kinds whose byte selects what follows it.
constexpr bool ScriptOperandSelects(char kind) {
  return kind == 'o' || kind == 't' || kind == 'a' || kind == 'g' || kind == 'x' || kind == 'p' || kind == 'c' ||
         kind == 'r' || kind == 'k' || kind == 'q' || kind == 'u' || kind == 'n' || kind == 'i' || kind == 'm' ||
         kind == 'h';
}
// The operands that follow such a byte of value n.
constexpr std::string_view ScriptOperandTail(char kind, uint32_t n) {
  switch (kind) {
    case 'o': return n >= 2 ? "e" : "";
    case 't': return n <= 1 ? "ee" : n == 2 ? "eee" : n <= 4 ? "eeee" : "";
    case 'a': return n == 1 ? "e" : "";
    case 'g': return n == 2 ? "e" : n == 3 || n == 4 ? "w" : "";
    case 'x': return (n & 3) == 0 ? "ew" : (n & 3) == 3 ? "eeew" : "eew";
    case 'p': return n == 2 ? "w" : n == 3 ? "weee" : "";
    case 'c': return n == 0 ? "e" : n == 2 ? "we" : "w";
    case 'r': return n == 2 ? "e" : "";
    case 'k': return n >= 2 ? "w" : "";
    case 'q': return (n & 15) == 0 ? "ee" : (n & 15) == 2 || (n & 15) == 3 ? "e" : "";
    case 'u': return n == 1 ? "el" : n == 2 ? "e" : n == 4 ? "ee" : n == 5 ? "eeeeeee" : "";
    case 'n': return n == 1 || n == 3 ? "eeeee" : n == 4 || n == 5 ? "eeeeee" : "";
    case 'i': return n == 0 || n == 2 ? "ee" : "";
    case 'm': return n == 0 ? "eee" : n == 2 ? "" : "eeeeeee";
    case 'h': return n == 0 ? "b" : "";
    default: return "";
  }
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
      if (c != 'b' && c != 'w' && c != 'l' && c != 'd' && c != 'e' && !ScriptOperandSelects(c)) return false;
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
