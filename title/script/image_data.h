#pragma once
// The interpreter's data in the title image: the six command tables, the script and movie file
// names, the arctangent table.
#include <cstdint>

namespace quarn::script {

inline constexpr char kScriptFilePrefixText[] = "game:\\script\\";
inline constexpr char kMovieFilePrefixText[] = "game:\\movie\\";
// Movie names by number; an empty one is a number without a movie.
inline constexpr const char* kMovieFileNameTexts[] = {"opening.avi"};

void ScriptLayImageData(uint8_t* base);

}  // namespace quarn::script
