#pragma once
// The interpreter's data in the title image: the six command tables, the script and movie file
// names, the arctangent table.
#include <cstdint>

namespace quarn::script {

inline constexpr char kScriptFilePrefixText[] = "game:\\script\\";
inline constexpr char kMovieFilePrefixText[] = "game:\\movie\\";
// Movie names by number; an empty one is a number without a movie.
inline constexpr const char* kMovieFileNameTexts[] = {"opening.avi"};

// Reveal ticks a frame by text speed 0-3 (1536 ticks a reveal step): entry 1 is 768, a 1/60 s
// of voice, so a voiced text reveals over its voice; entry 3 takes any whole reveal at once
// without wrapping the clock.
inline constexpr uint32_t kMsgRevealStepTable[4] = {512, 768, 1536, 0x10000000};
// What a frame takes off the auto-advance countdown by speed 0-3; speed 3 ends it at once.
inline constexpr uint32_t kMsgAutoStepTable[4] = {384, 768, 1536, 0xFFFFFFFF};

// The picture loads start at once.
inline constexpr uint32_t kScriptLoadDelayStart = 0;
// The table the script reads values from by number: the one-bit masks, so a script can turn a
// layer number into the mask the scene commands take.
inline constexpr uint16_t kScriptValueTableEntries[16] = {1,     2,     4,     8,     16,     32,     64,     128,
                                                          0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

void ScriptLayImageData(uint8_t* base);

}  // namespace quarn::script
