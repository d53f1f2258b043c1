#pragma once
// Translations of HLSL to GLSL kept on disk between runs, so a start-up whose shaders were
// translated before reads them instead of running the compiler. One file an entry, in a folder
// of the cache root named by the build of the translating code: a build that translates
// differently never reads another build's entries. An entry holds its whole key (profile,
// entry point, source) and a checksum; one that does not read back whole and matching is
// ignored, and the shader is translated again and the entry written anew.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "rex/gpu/shader_compiler.h"

namespace rex::gpu {

// Entries go under `root` from now on; an empty root keeps none (the default).
void SetShaderCacheRoot(const std::filesystem::path& root);
// The folder of this build's entries, or empty when there is none.
std::filesystem::path ShaderCacheFolder();

struct ShaderCacheCounts {
  uint64_t hits = 0;     // translations read back
  uint64_t refused = 0;  // entries found that did not read back whole and matching
  uint64_t stored = 0;   // entries written
};
ShaderCacheCounts ShaderCacheCountsNow();

namespace shader_cache {
// The translation kept for this key, or null.
std::shared_ptr<const CompiledShader> Find(std::string_view profile, std::string_view entry_point,
                                           std::string_view source);
void Store(std::string_view profile, std::string_view entry_point, std::string_view source,
           const CompiledShader& shader);
// Whether this build has entries at all: a start-up that will read its shaders back need not
// ready the compiler.
bool HasEntries();
// The entry's file for a key (whether or not it exists), or empty without a folder.
std::filesystem::path EntryPath(std::string_view profile, std::string_view entry_point, std::string_view source);
}  // namespace shader_cache

}  // namespace rex::gpu
