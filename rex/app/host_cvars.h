#pragma once
// The documented flags of the host program (also the keys of quarn.toml).
#include <cstdint>
#include <string>

#include "rex/app/cvar_registry.h"

REX_CVAR_DECLARE_STRING(game_data_root)
REX_CVAR_DECLARE_STRING(user_data_root)
REX_CVAR_DECLARE_STRING(update_data_root)
REX_CVAR_DECLARE_STRING(cache_root)
REX_CVAR_DECLARE_STRING(shader_cache_root)
REX_CVAR_DECLARE_STRING(metadata_root)
REX_CVAR_DECLARE_STRING(log_file)
REX_CVAR_DECLARE_STRING(log_level)
REX_CVAR_DECLARE_BOOL(log_verbose)
REX_CVAR_DECLARE_BOOL(fullscreen)
REX_CVAR_DECLARE_INT(rexcrt_heap_size_mb)
REX_CVAR_DECLARE_STRING(gpu_plugin)
REX_CVAR_DECLARE_STRING(bind_debug_overlay)
REX_CVAR_DECLARE_STRING(bind_console)
REX_CVAR_DECLARE_STRING(bind_settings)
REX_CVAR_DECLARE_STRING(bind_achievements)
REX_CVAR_DECLARE_INT(frames)
REX_CVAR_DECLARE_STRING(screenshot)
REX_CVAR_DECLARE_STRING(screenshot_at)
REX_CVAR_DECLARE_STRING(input_script)
REX_CVAR_DECLARE_BOOL(frame_stats)
REX_CVAR_DECLARE_STRING(audio_capture)
REX_CVAR_DECLARE_BOOL(unpaced)
REX_CVAR_DECLARE_STRING(read_error)

namespace rex::cvars {
// The platform's folders: $XDG_DATA_HOME/quarn and $XDG_CACHE_HOME/quarn (with the usual
// fallbacks under $HOME).
std::string DefaultUserDataRoot();
std::string DefaultCacheRoot();
std::string DefaultShaderCacheRoot();
// --read_error's FILE@BYTE (or FILE, from byte 0): false for anything else.
bool ParseReadError(const std::string& value, std::string* file, uint64_t* from);
}  // namespace rex::cvars
