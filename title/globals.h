#pragma once
// Every title global in one table, gathered from each subsystem's own list, and the share of the
// statics region each subsystem places its address-less globals in. A subsystem's code includes
// its own globals.h; this header is for the checks that need them all.
//
// A new title/<sub>/globals.h is added here, to the includes and to the table.
#include <cstdint>

#include "rex/core/guest.h"
#include "title/pmw/globals.h"
#include "title/render2d/globals.h"
#include "title/scene/globals.h"
#include "title/screens/globals.h"
#include "title/script/globals.h"
#include "title/shell/globals.h"
#include "title/sound/globals.h"
#include "title/text/globals.h"

namespace quarn {

struct TitleGlobal {
  const char* subsystem;  // the folder under title/
  rex::GuestGlobal global;
};

#define QUARN_PMW_ROW(name, addr, size) {"pmw", pmw::name},
#define QUARN_RENDER2D_ROW(name, addr, size) {"render2d", name},
#define QUARN_SCENE_ROW(name, addr, size) {"scene", name},
#define QUARN_SCREENS_ROW(name, addr, size) {"screens", name},
#define QUARN_SCRIPT_ROW(name, addr, size) {"script", name},
#define QUARN_SHELL_ROW(name, addr, size) {"shell", name},
#define QUARN_SOUND_ROW(name, addr, size) {"sound", name},
#define QUARN_TEXT_ROW(name, addr, size) {"text", name},
// clang-format off
inline constexpr TitleGlobal kTitleGlobals[] = {
    QUARN_PMW_GLOBALS(QUARN_PMW_ROW)
    QUARN_RENDER2D_GLOBALS(QUARN_RENDER2D_ROW)
    QUARN_SCENE_GLOBALS(QUARN_SCENE_ROW)
    QUARN_SCREENS_GLOBALS(QUARN_SCREENS_ROW)
    QUARN_SCRIPT_GLOBALS(QUARN_SCRIPT_ROW)
    QUARN_SHELL_GLOBALS(QUARN_SHELL_ROW)
    QUARN_SOUND_GLOBALS(QUARN_SOUND_ROW)
    QUARN_TEXT_GLOBALS(QUARN_TEXT_ROW)
};
// clang-format on
#undef QUARN_PMW_ROW
#undef QUARN_RENDER2D_ROW
#undef QUARN_SCENE_ROW
#undef QUARN_SCREENS_ROW
#undef QUARN_SCRIPT_ROW
#undef QUARN_SHELL_ROW
#undef QUARN_SOUND_ROW
#undef QUARN_TEXT_ROW

// Globals without a given address live in the statics region (0x83100000-0x83FFFFFF), each
// subsystem in its own share. [begin, end).
struct StaticsShare {
  const char* subsystem;
  uint32_t begin;
  uint32_t end;
};
inline constexpr StaticsShare kStaticsShares[] = {
    {"pmw", 0x83100000, 0x83200000},       // library frame, servers, threads, pools; the text pool on top
    {"shell", 0x83200000, 0x83400000},     // the shell, then its save code from 0x83300000
    {"render2d", 0x83500000, 0x83600000},  //
    {"script", 0x83600000, 0x83700000},    //
    {"sound", 0x83700000, 0x83800000},     // the loader from 0x83700000, its names from 0x83708000
    {"text", 0x83800000, 0x83900000},      //
    {"sound", 0x83900000, 0x83C00000},     // the players' work areas
    {"scene", 0x83C00000, 0x83D00000},     // a piece a part: see title/scene/globals.h
    {"screens", 0x83D00000, 0x83E00000},   // likewise
};

}  // namespace quarn
