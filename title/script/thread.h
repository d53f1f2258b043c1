#pragma once
// One cooperative script thread. Scripts address the record by word number (word n at byte 4n),
// so the layout is part of the script interface and every field sits at its fixed offset.
#include <cstddef>
#include <cstdint>

#include "rex/core/endian.h"

constexpr uint32_t kScriptThreadEnded = 0x08000000;
constexpr uint32_t kScriptThreadShown = 0x20000000;
constexpr uint32_t kScriptThreadSuspended = 0x40000000;

constexpr int kScriptCallDepth = 8;
constexpr int kScriptDisplayDataWords = 45;
// Display data words the drawers read: the value (an alpha for kinds 2 and 3) and the colour.
constexpr int kScriptDisplayValueWord = 0;
constexpr int kScriptDisplayColourWord = 13;

struct ScriptThread {
  rex::be<uint32_t> flags;                                 // word 0
  rex::be<uint32_t> prev;                                  // word 1: previous record of the group list
  rex::be<uint32_t> next;                                  // word 2: next record of the group list
  rex::be<uint32_t> nextFree;                              // word 3: free-list link
  rex::be<int32_t> runPriority;                            // word 4
  rex::be<uint32_t> groupSlot;                             // word 5: group << 16 | script slot
  rex::be<int32_t> waitCounter;                            // word 6
  rex::be<uint32_t> result;                                // word 7
  rex::be<uint32_t> scriptPtr;                             // word 8
  rex::be<uint32_t> loopCounter;                           // word 9
  rex::be<uint32_t> loopOwner;                             // word 10
  rex::be<uint32_t> callDepth;                             // word 11
  rex::be<uint32_t> returnAddrs[kScriptCallDepth];         // words 12-19
  rex::be<uint32_t> returnSlots[kScriptCallDepth];         // words 20-27
  rex::be<uint32_t> freeWords[4];                          // words 28-31
  rex::be<int32_t> displayOrder;                           // word 32
  rex::be<uint32_t> displayKind;                           // word 33
  rex::be<uint32_t> displayData[kScriptDisplayDataWords];  // words 34-78
};
static_assert(sizeof(ScriptThread) == 316);
static_assert(offsetof(ScriptThread, flags) == 0);
static_assert(offsetof(ScriptThread, prev) == 4);
static_assert(offsetof(ScriptThread, next) == 8);
static_assert(offsetof(ScriptThread, nextFree) == 12);
static_assert(offsetof(ScriptThread, runPriority) == 16);
static_assert(offsetof(ScriptThread, groupSlot) == 20);
static_assert(offsetof(ScriptThread, waitCounter) == 24);
static_assert(offsetof(ScriptThread, result) == 28);
static_assert(offsetof(ScriptThread, scriptPtr) == 32);
static_assert(offsetof(ScriptThread, loopCounter) == 36);
static_assert(offsetof(ScriptThread, loopOwner) == 40);
static_assert(offsetof(ScriptThread, callDepth) == 44);
static_assert(offsetof(ScriptThread, returnAddrs) == 48);
static_assert(offsetof(ScriptThread, returnSlots) == 80);
static_assert(offsetof(ScriptThread, freeWords) == 112);
static_assert(offsetof(ScriptThread, displayOrder) == 128);
static_assert(offsetof(ScriptThread, displayKind) == 132);
static_assert(offsetof(ScriptThread, displayData) == 136);
static_assert(offsetof(ScriptThread, displayData) + 4 * kScriptDisplayColourWord == 4 * 47);

inline uint16_t ScriptThreadGroup(const ScriptThread& t) { return uint16_t(t.groupSlot.get() >> 16); }
inline uint16_t ScriptThreadSlot(const ScriptThread& t) { return uint16_t(t.groupSlot.get() & 0xFFFF); }
