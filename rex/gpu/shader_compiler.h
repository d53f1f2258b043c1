#pragma once
// HLSL (Direct3D 9 style: sampler2D, tex2D, POSITION / COLOR0 / TEXCOORD0 semantics) to GLSL
// 330 core: glslang in HLSL mode gives SPIR-V, SPIRV-Cross gives GLSL and the reflection that
// the constant table is built from.
//
// Conventions of the generated programs, which the GL plug-in relies on:
//  - vertex inputs sit at fixed attribute locations by semantic (VertexAttribLocation);
//  - values passed from the vertex to the pixel shader are named by semantic (rex_v_COLOR0 ...),
//    so any vertex shader links with any pixel shader that reads what it writes;
//  - the vertex shader's POSITION output goes through a final step that maps it to GL clip
//    space: with the viewport transform off it is taken as screen pixels of the render target
//    (pixel centres on integer coordinates, y growing downwards), with it on as clip space;
//    the step reads `uniform vec4 rex_target` = (2 / width, 2 / height, viewport on ? 1 : 0, 0);
//  - float constants are members of uniform structs (ShaderConstant::glsl_name); samplers are
//    uniforms named as in the source whose texture unit is their sampler register.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace rex::gpu {

enum class ShaderStage : uint32_t { kVertex = 0, kPixel = 1 };

// Register sets of the constant table.
enum class RegisterSet : uint32_t { kBool = 0, kInt4 = 1, kFloat4 = 2, kSampler = 3 };

struct ShaderConstant {
  std::string name;  // as in the source
  RegisterSet set = RegisterSet::kFloat4;
  uint32_t register_index = 0;  // float4 register, or sampler register
  uint32_t register_count = 1;
  uint32_t rows = 1;      // components per register (floats) or 1
  uint32_t columns = 1;   // registers per element: > 1 for matrices
  uint32_t elements = 1;  // array length, 1 for none
  std::string glsl_name;  // uniform name in the GLSL program ("" when not uploadable)
};

struct CompiledShader {
  ShaderStage stage = ShaderStage::kVertex;
  std::string glsl;
  std::vector<ShaderConstant> constants;
  const ShaderConstant* Find(std::string_view name) const;
};

struct ShaderCompileResult {
  std::shared_ptr<const CompiledShader> shader;  // null on failure
  std::string errors;                            // the compiler's messages on failure
};

// `profile` chooses the stage: "vs_..." vertex, "ps_..." pixel. A translation kept in the shader
// cache (shader_cache.h) is read back instead of compiled; a new one is kept there.
ShaderCompileResult CompileHlsl(std::string_view source, std::string_view entry_point, std::string_view profile);

// Readies the compiler on a thread of its own while the program starts: its process-wide set-up
// and built-in tables of both stages are most of a first compile's time (about 120 ms), which
// the title's first compile would otherwise wait for. When the shader cache holds translations of
// this build already, nothing is readied. Destroying it waits for the thread.
class ShaderCompilerWarmUp {
 public:
  ShaderCompilerWarmUp();
  ~ShaderCompilerWarmUp();
  ShaderCompilerWarmUp(const ShaderCompilerWarmUp&) = delete;
  ShaderCompilerWarmUp& operator=(const ShaderCompilerWarmUp&) = delete;

 private:
  std::thread thread_;
};

// Attribute location of a vertex input semantic (POSITION 0, COLOR0 1, COLOR1 2, TEXCOORDn 3+n,
// NORMAL 11, PSIZE 12), or -1 when the semantic has no slot.
int VertexAttribLocation(std::string_view semantic);

}  // namespace rex::gpu
