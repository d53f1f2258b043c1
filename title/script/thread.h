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
  rex::be<uint32_t> flags;                                  // word 0
  rex::be<uint32_t> prev;                                   // word 1: previous record of the group list
  rex::be<uint32_t> next;                                   // word 2: next record of the group list
  rex::be<uint32_t> next_free;                              // word 3: free-list link
  rex::be<int32_t> run_priority;                            // word 4
  rex::be<uint32_t> group_slot;                             // word 5: group << 16 | script slot
  rex::be<int32_t> wait_counter;                            // word 6
  rex::be<uint32_t> result;                                 // word 7
  rex::be<uint32_t> script_ptr;                             // word 8
  rex::be<uint32_t> loop_counter;                           // word 9
  rex::be<uint32_t> loop_owner;                             // word 10
  rex::be<uint32_t> call_depth;                             // word 11
  rex::be<uint32_t> return_addrs[kScriptCallDepth];         // words 12-19
  rex::be<uint32_t> return_slots[kScriptCallDepth];         // words 20-27
  rex::be<uint32_t> free_words[4];                          // words 28-31
  rex::be<int32_t> display_order;                           // word 32
  rex::be<uint32_t> display_kind;                           // word 33
  rex::be<uint32_t> display_data[kScriptDisplayDataWords];  // words 34-78
};
static_assert(sizeof(ScriptThread) == 316);
static_assert(offsetof(ScriptThread, flags) == 0);
static_assert(offsetof(ScriptThread, prev) == 4);
static_assert(offsetof(ScriptThread, next) == 8);
static_assert(offsetof(ScriptThread, next_free) == 12);
static_assert(offsetof(ScriptThread, run_priority) == 16);
static_assert(offsetof(ScriptThread, group_slot) == 20);
static_assert(offsetof(ScriptThread, wait_counter) == 24);
static_assert(offsetof(ScriptThread, result) == 28);
static_assert(offsetof(ScriptThread, script_ptr) == 32);
static_assert(offsetof(ScriptThread, loop_counter) == 36);
static_assert(offsetof(ScriptThread, loop_owner) == 40);
static_assert(offsetof(ScriptThread, call_depth) == 44);
static_assert(offsetof(ScriptThread, return_addrs) == 48);
static_assert(offsetof(ScriptThread, return_slots) == 80);
static_assert(offsetof(ScriptThread, free_words) == 112);
static_assert(offsetof(ScriptThread, display_order) == 128);
static_assert(offsetof(ScriptThread, display_kind) == 132);
static_assert(offsetof(ScriptThread, display_data) == 136);
static_assert(offsetof(ScriptThread, display_data) + 4 * kScriptDisplayColourWord == 4 * 47);

inline uint16_t ScriptThreadGroup(const ScriptThread& t) { return uint16_t(t.group_slot.get() >> 16); }
inline uint16_t ScriptThreadSlot(const ScriptThread& t) { return uint16_t(t.group_slot.get() & 0xFFFF); }
