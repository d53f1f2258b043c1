/*
 * Turns HLSL into GLSL and a constant table in one pass through Translate, which both CompileHlsl
 * and the warm-up thread call; the `kept` flag decides whether the cache is read and written.
 * ToSpirv parses the source into SPIR-V under a process-wide lock, then SPIRV-Cross works on it in
 * a context that belongs to the call. Reflect has to edit names and locations before the GLSL is
 * printed, since the printed text and the constant table must agree on them. Vertex shaders then
 * get a second main appended that adjusts the position. A failure at one of these steps leaves the
 * shader null and travels back as text in `errors`.
 */
#include "rex/gpu/shader_compiler.h"

#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "rex/core/log.h"
#include "rex/gpu/shader_cache.h"

namespace rex::gpu {
namespace {

auto Log() { return rex::log::Get("gpu"); }

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "TEXCOORD" -> TEXCOORD0, "SV_Target1" -> COLOR1, "SV_POSITION" -> POSITION0.
std::string CanonicalSemantic(std::string_view semantic) {
  std::string s = Upper(semantic);
  // Walks back over at most three trailing digits, which also keeps stoul below within range. For
  // "SV_TARGET1", ten characters long, it stops at 9: name "SV_TARGET", index "1".
  size_t digits = s.size();
  while (digits > 0 && s.size() - digits < 3 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
  std::string name = s.substr(0, digits);
  std::string index = digits < s.size() ? s.substr(digits) : "0";
  if (name == "SV_TARGET") name = "COLOR";
  if (name == "SV_POSITION") name = "POSITION";
  // Going through a number drops leading zeros, so "TEXCOORD03" and "texcoord3" both become
  // TEXCOORD3. A canonical name passed in again comes out unchanged.
  return name + std::to_string(std::stoul(index));
}

std::once_flag g_glslang_once;
std::mutex g_compile_mutex;  // glslang keeps process-wide state between parses

// Owns what SPIRV-Cross allocates for one translation, the printed GLSL included, so anything
// needed later must be copied out before it goes. error() copies its message for that reason.
struct SpvcContext {
  spvc_context ctx = nullptr;
  SpvcContext() { spvc_context_create(&ctx); }
  ~SpvcContext() { spvc_context_destroy(ctx); }
  std::string error() const { return spvc_context_get_last_error_string(ctx); }
};

// REX_POSITION is a placeholder that Translate replaces before appending this. In the pixel
// branch, at width 1280, x = 0 gives 0.5 * 2 / 1280 - 1, the centre of the leftmost pixel, and the
// incoming w is ignored. The other branch shifts by the same half pixel, scaled by w so that it
// survives the perspective divide. Both stretch depth from Direct3D's 0..w to GL's -w..w.
const char* kVertexEpilogue = R"(
uniform vec4 rex_target;

void main()
{
    rex_main();
    vec4 p = REX_POSITION;
    if (rex_target.z == 0.0)
    {
        // Screen pixels: a pixel's centre lies on integer coordinates, half a pixel before
        // GL's centre. Rows are stored top first, so y needs no flip.
        gl_Position = vec4((p.x + 0.5) * rex_target.x - 1.0, (p.y + 0.5) * rex_target.y - 1.0, p.z * 2.0 - 1.0, 1.0);
    }
    else
    {
        gl_Position = vec4(p.x + p.w * 0.5 * rex_target.x, -p.y + p.w * 0.5 * rex_target.y, p.z * 2.0 - p.w, p.w);
    }
}
)";

// Returns the SPIR-V words, or an empty vector on failure. `errors` is normally filled then, but
// may stay empty if the generator logs nothing; Translate covers that case.
std::vector<uint32_t> ToSpirv(std::string_view source, std::string_view entry, EShLanguage stage, std::string& errors) {
  std::call_once(g_glslang_once, [] { glslang::InitializeProcess(); });
  // Held until the function returns, so linking and code generation are serialised along with the
  // parse.
  std::lock_guard lock(g_compile_mutex);
  glslang::TShader shader(stage);
  // The view need not end in a null, hence the explicit length. glslang keeps these pointers
  // rather than the text, so both locals must live until the parse is done.
  const char* text = source.data();
  int length = int(source.size());
  shader.setStringsWithLengths(&text, &length, 1);
  std::string entry_name(entry);
  shader.setEntryPoint(entry_name.c_str());
  shader.setSourceEntryPoint(entry_name.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
  shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();  // keeps the semantics as decorations
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
  auto messages = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    errors = shader.getInfoLog();
    return {};
  }
  // Declared after `shader` so that it is destroyed first: the program holds a pointer to the
  // shader, not a copy.
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    errors = program.getInfoLog();
    return {};
  }
  // A missing entry point is only a warning to glslang; it would compile an empty shader.
  if (program.getIntermediate(stage)->getNumEntryPoints() == 0) {
    errors = "entry point '" + entry_name + "' not found";
    return {};
  }
  std::vector<uint32_t> spirv;
  glslang::SpvOptions options;
  options.disableOptimizer = false;  // HLSL needs the legalisation passes
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &logger, &options);
  if (spirv.empty()) errors = logger.getAllMessages();
  return spirv;
}

// What Reflect hands back to Translate. The flag tells whether the position ends up in an ordinary
// output named rex_position or in the built-in gl_Position.
struct Reflected {
  std::vector<ShaderConstant> constants;
  bool has_position_output = false;
};

// Renames the stage interface by semantic, places vertex inputs and colour outputs, and lists
// the constants with their registers.
bool Reflect(spvc_compiler comp, ShaderStage stage, Reflected& out, std::string& errors) {
  spvc_resources res = nullptr;
  if (spvc_compiler_create_shader_resources(comp, &res) != SPVC_SUCCESS) {
    errors = "reflection failed";
    return false;
  }
  const spvc_reflected_resource* list = nullptr;
  size_t count = 0;

  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
  for (size_t i = 0; i < count; ++i) {
    const char* sem = spvc_compiler_get_decoration_string(comp, list[i].id, SpvDecorationUserSemantic);
    // Without a semantic there is nothing to name the variable by, so it is left as it is.
    if (!sem || !*sem) continue;
    std::string canon = CanonicalSemantic(sem);
    if (stage == ShaderStage::kVertex) {
      int loc = VertexAttribLocation(canon);
      if (loc < 0) {
        errors = "vertex input semantic " + std::string(sem) + " is not supported";
        return false;
      }
      // Overrides whatever location the input had, so TEXCOORD2 sits at 5 in any vertex shader.
      spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, unsigned(loc));
    } else {
      // With no location the stages are matched by name at link time. The name must be formed
      // exactly as for the vertex outputs below.
      spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);
      spvc_compiler_set_name(comp, list[i].id, ("rex_v_" + canon).c_str());
    }
  }

  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
  for (size_t i = 0; i < count; ++i) {
    const char* sem = spvc_compiler_get_decoration_string(comp, list[i].id, SpvDecorationUserSemantic);
    if (!sem || !*sem) continue;
    std::string canon = CanonicalSemantic(sem);
    if (stage == ShaderStage::kVertex) {
      spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);
      if (canon == "POSITION0") {
        spvc_compiler_set_name(comp, list[i].id, "rex_position");
        out.has_position_output = true;
      } else {
        spvc_compiler_set_name(comp, list[i].id, ("rex_v_" + canon).c_str());
      }
    } else if (canon.rfind("COLOR", 0) == 0) {
      // "COLOR" is five letters, so COLOR2 leaves "2" and the output goes to draw buffer location
      // 2.
      spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, unsigned(std::stoul(canon.substr(5))));
    }
  }

  // Loose uniforms: HLSL packing puts an explicit register(cN) at offset 16 N; constants
  // without one take the next free register, as the console's compiler gives them.
  uint32_t next_register = 0;
  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
  for (size_t b = 0; b < count; ++b) {
    // Blocks and members get generated names, such as rex_c0.m1, while the source name is copied
    // into the table first. Lookups by source name therefore don't depend on how the GLSL spells
    // it.
    std::string block_name = "rex_c" + std::to_string(b);
    spvc_compiler_set_name(comp, list[b].id, block_name.c_str());
    spvc_type block = spvc_compiler_get_type_handle(comp, list[b].base_type_id);
    unsigned members = spvc_type_get_num_member_types(block);
    for (unsigned m = 0; m < members; ++m) {
      ShaderConstant c;
      const char* name = spvc_compiler_get_member_name(comp, list[b].base_type_id, m);
      c.name = name ? name : "";
      unsigned offset = 0;
      size_t size = 16;
      spvc_compiler_type_struct_member_offset(comp, block, m, &offset);
      spvc_compiler_get_declared_struct_member_size(comp, block, m, &size);
      spvc_type mt = spvc_compiler_get_type_handle(comp, spvc_type_get_member_type(block, m));
      c.rows = spvc_type_get_vector_size(mt);
      c.columns = spvc_type_get_columns(mt);
      c.elements = spvc_type_get_num_array_dimensions(mt) > 0 ? spvc_type_get_array_dimension(mt, 0) : 1;
      switch (spvc_type_get_basetype(mt)) {
        case SPVC_BASETYPE_FP32: c.set = RegisterSet::kFloat4; break;
        case SPVC_BASETYPE_BOOLEAN: c.set = RegisterSet::kBool; break;
        default: c.set = RegisterSet::kInt4; break;
      }
      // Two floats packed at offsets 0 and 4 both give offset / 16 = 0, but the second moves to
      // register 1. A 64-byte matrix at offset 16 then takes register 2 and (64 + 15) / 16 = 4
      // registers, so the next free one is 6. A constant at offset 160 lands on register 10. The
      // count carries on from one block to the next.
      c.register_index = std::max(next_register, offset / 16);
      c.register_count = std::max<uint32_t>(1, uint32_t((size + 15) / 16));
      next_register = c.register_index + c.register_count;
      std::string member_name = "m" + std::to_string(m);
      spvc_compiler_set_member_name(comp, list[b].base_type_id, m, member_name.c_str());
      // Other types stay in the table with an empty glsl_name, which marks them as not uploadable.
      if (c.set == RegisterSet::kFloat4) {
        c.glsl_name = block_name + "." + member_name;
      } else {
        Log()->warn("shader constant '{}' is not a float: it cannot be set", c.name);
      }
      out.constants.push_back(std::move(c));
    }
  }

  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
  for (size_t i = 0; i < count; ++i) {
    ShaderConstant c;
    c.name = list[i].name;
    c.set = RegisterSet::kSampler;
    // The register must be read before the binding is removed below. The GLSL name counts list
    // positions instead: a sampler on register 3 that is listed first is rex_s0 with
    // register_index 3.
    c.register_index = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
    c.glsl_name = "rex_s" + std::to_string(i);
    spvc_compiler_set_name(comp, list[i].id, c.glsl_name.c_str());
    spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationBinding);
    out.constants.push_back(std::move(c));
  }
  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &list, &count);
  if (count > 0) {
    errors = "separate texture objects are not supported: use sampler2D";
    return false;
  }
  return true;
}

}  // namespace

// Exact, case-sensitive match; the first one wins. The pointer goes into `constants`, so it is
// valid only while the shader lives and that vector is unchanged.
const ShaderConstant* CompiledShader::Find(std::string_view name) const {
  for (auto& c : constants) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

int VertexAttribLocation(std::string_view semantic) {
  std::string s = CanonicalSemantic(semantic);
  if (s == "POSITION0") return 0;
  if (s == "COLOR0") return 1;
  if (s == "COLOR1") return 2;
  if (s.rfind("TEXCOORD", 0) == 0) {
    unsigned n = unsigned(std::stoul(s.substr(8)));
    // TEXCOORD0 to 7 fill locations 3 to 10. An eighth index would fall on 11, which is NORMAL's.
    return n < 8 ? int(3 + n) : -1;
  }
  if (s == "NORMAL0") return 11;
  if (s == "PSIZE0") return 12;
  return -1;
}

namespace {
// Declared ahead because the warm-up below calls it.
ShaderCompileResult Translate(std::string_view source, std::string_view entry_point, std::string_view profile,
                              bool kept);
}  // namespace

// A start-up whose shaders are all kept in the cache never runs the compiler: nothing to ready.
// The warm-up's own shaders are not kept, so they never make the cache look filled.
ShaderCompilerWarmUp::ShaderCompilerWarmUp()
    : thread_([] {
        if (shader_cache::HasEntries()) return;
        // The results are dropped; running the compiler is the point. A compile requested
        // meanwhile waits on g_compile_mutex while this one is in ToSpirv.
        Translate("float4 main(float4 p : POSITION) : POSITION { return p; }", "main", "vs_3_0", false);
        Translate("float4 main(float4 c : COLOR0) : COLOR { return c; }", "main", "ps_3_0", false);
      }) {}

ShaderCompilerWarmUp::~ShaderCompilerWarmUp() { thread_.join(); }

ShaderCompileResult CompileHlsl(std::string_view source, std::string_view entry_point, std::string_view profile) {
  return Translate(source, entry_point, profile, true);
}

namespace {
ShaderCompileResult Translate(std::string_view source, std::string_view entry_point, std::string_view profile,
                              bool kept) {
  ShaderCompileResult result;
  // The upper-case form is also the cache key, so "vs_3_0" and "VS_3_0" share an entry.
  std::string p = Upper(profile);
  ShaderStage stage;
  if (p.rfind("VS", 0) == 0) {
    stage = ShaderStage::kVertex;
  } else if (p.rfind("PS", 0) == 0) {
    stage = ShaderStage::kPixel;
  } else {
    result.errors = "unknown shader profile '" + std::string(profile) + "'";
    return result;
  }
  // An entry of the wrong stage is passed over and the source is translated afresh. One that fits
  // is returned as it is, its vertex epilogue already in place.
  if (auto found = kept ? shader_cache::Find(p, entry_point, source) : nullptr; found && found->stage == stage) {
    result.shader = std::move(found);
    return result;
  }

  std::vector<uint32_t> spirv =
      ToSpirv(source, entry_point, stage == ShaderStage::kVertex ? EShLangVertex : EShLangFragment, result.errors);
  if (spirv.empty()) {
    if (result.errors.empty()) result.errors = "no code generated";
    return result;
  }

  SpvcContext sc;
  spvc_parsed_ir ir = nullptr;
  spvc_compiler comp = nullptr;
  if (spvc_context_parse_spirv(sc.ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(sc.ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) !=
          SPVC_SUCCESS) {
    result.errors = sc.error();
    return result;
  }
  Reflected refl;
  // Has to come before the compile call, which prints the names and decorations set here.
  if (!Reflect(comp, stage, refl, result.errors)) return result;

  spvc_compiler_options options = nullptr;
  spvc_compiler_create_compiler_options(comp, &options);
  spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  // Blocks come out as plain uniform structs, which is what makes names like "rex_c0.m0" usable as
  // uniform names.
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
  spvc_compiler_install_compiler_options(comp, options);
  const char* glsl = nullptr;
  if (spvc_compiler_compile(comp, &glsl) != SPVC_SUCCESS) {
    result.errors = sc.error();
    return result;
  }

  auto shader = std::make_shared<CompiledShader>();
  shader->stage = stage;
  // Copies the text, which belongs to `sc` and goes with it on return.
  shader->glsl = glsl;
  shader->constants = std::move(refl.constants);
  if (stage == ShaderStage::kVertex) {
    size_t at = shader->glsl.find("void main()");
    if (at == std::string::npos) {
      result.errors = "generated vertex shader has no main";
      return result;
    }
    // The epilogue brings its own main, so the generated one is renamed and called from it. 11 is
    // the length of "void main()", as 12 below is that of REX_POSITION.
    shader->glsl.replace(at, 11, "void rex_main()");
    std::string epilogue = kVertexEpilogue;
    std::string pos = refl.has_position_output ? "rex_position" : "gl_Position";
    epilogue.replace(epilogue.find("REX_POSITION"), 12, pos);
    shader->glsl += epilogue;
  }
  // Stored after the epilogue is added, so a later hit needs no further work. Failures have
  // returned before this point and leave no entry.
  if (kept) shader_cache::Store(p, entry_point, source, *shader);
  result.shader = std::move(shader);
  return result;
}
}  // namespace

}  // namespace rex::gpu
