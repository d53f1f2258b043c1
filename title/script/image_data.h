#pragma once
// The interpreter's data in the title image: the six command tables, the script file names.
#include <cstdint>

namespace quarn::script {

inline constexpr char kScriptFilePrefixText[] = "game:\\script\\";

void ScriptLayImageData(uint8_t* base);

}  // namespace quarn::script
