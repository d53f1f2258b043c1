// HLSL to GLSL: the registers the constant table reports, the stage interface and the errors.
#include "rex/gpu/shader_compiler.h"

#include <gtest/gtest.h>

namespace {
using namespace rex::gpu;

// Small HLSL sources go through CompileHlsl and the tests read the result: on success its shader
// pointer is set and carries the stage, the GLSL text and the constants, and on failure it is null
// and the errors text says why. GLSL is matched by short substrings, except where two compiles of
// one source are compared whole. The last test asks VertexAttribLocation directly for the slots
// that the vertex shader test sees as layout locations.
TEST(ShaderCompilerTest, ConstantsTakeRegistersInOrderUnlessPlacedAndSamplersTheirStage) {
  auto r = CompileHlsl(R"(
float a;
float b;
float4 c : register(c5);
float4x4 m;
sampler2D first;
sampler2D mask : register(s2);
float4 main(float2 uv : TEXCOORD0) : COLOR0 {
  return tex2D(first, uv) * a + tex2D(mask, uv) * b + c + mul(float4(uv, 0, 1), m);
}
)",
                       "main", "ps_3_0");
  // Stops the test here on failure, since the lines below dereference the shader.
  ASSERT_TRUE(r.shader) << r.errors;
  EXPECT_EQ(r.shader->stage, ShaderStage::kPixel);
  struct Want {
    const char* name;
    RegisterSet set;
    // Unplaced floats count up from 0, c sits where it was put, and m needs four registers. Only 2
    // to 4 are free below c, one too few, so m takes 6 to 9.
    uint32_t index, count;
  } want[] = {
      {"a", RegisterSet::kFloat4, 0, 1}, {"b", RegisterSet::kFloat4, 1, 1},     {"c", RegisterSet::kFloat4, 5, 1},
      {"m", RegisterSet::kFloat4, 6, 4}, {"mask", RegisterSet::kSampler, 2, 1},
  };
  for (auto& w : want) {
    const ShaderConstant* c = r.shader->Find(w.name);
    ASSERT_NE(c, nullptr) << w.name;
    EXPECT_EQ(c->set, w.set) << w.name;
    EXPECT_EQ(c->register_index, w.index) << w.name;
    EXPECT_EQ(c->register_count, w.count) << w.name;
  }
  const ShaderConstant* first = r.shader->Find("first");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->set, RegisterSet::kSampler);
  // The number given to an unplaced sampler is left open; it must only stay off register 2, which
  // mask has claimed.
  EXPECT_NE(first->register_index, 2u);
  EXPECT_EQ(r.shader->Find("missing"), nullptr);
}

TEST(ShaderCompilerTest, StageInterfaceIsNamedBySemanticSoAnyPairLinks) {
  auto vs = CompileHlsl(R"(
struct Out { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
Out main(float4 pos : POSITION, float4 col : COLOR0, float2 uv : TEXCOORD0) { Out o; o.pos = pos; o.col = col; o.uv = uv; return o; }
)",
                        "main", "vs_3_0");
  ASSERT_TRUE(vs.shader) << vs.errors;
  const std::string& v = vs.shader->glsl;
  EXPECT_NE(v.find("#version 330"), std::string::npos);
  EXPECT_NE(v.find("layout(location = 0) in vec4"), std::string::npos) << v;
  EXPECT_NE(v.find("layout(location = 1) in vec4"), std::string::npos) << v;
  // TEXCOORD0 gets 3 although it is the third input, because slot 2 belongs to COLOR1 even when a
  // shader does not declare it.
  EXPECT_NE(v.find("layout(location = 3) in vec2"), std::string::npos) << v;
  EXPECT_NE(v.find("out vec4 rex_v_COLOR0"), std::string::npos) << v;
  EXPECT_NE(v.find("vec4 p = rex_position;"), std::string::npos) << v;

  // The semantics carry no index here and the profile is older, yet the names must equal those of
  // the vertex outputs, so COLOR has to come out as COLOR0.
  auto ps = CompileHlsl("float4 main(float4 diffuse : COLOR, float2 t : TEXCOORD) : COLOR { return diffuse * t.x; }",
                        "main", "ps_2_0");
  ASSERT_TRUE(ps.shader) << ps.errors;
  EXPECT_NE(ps.shader->glsl.find("in vec4 rex_v_COLOR0"), std::string::npos) << ps.shader->glsl;
  EXPECT_NE(ps.shader->glsl.find("in vec2 rex_v_TEXCOORD0"), std::string::npos) << ps.shader->glsl;
}

// The start-up warm-up runs on its own thread beside the title's first compiles.
TEST(ShaderCompilerTest, ACompileBesideTheWarmUpGivesWhatItGivesAlone) {
  const char* source =
      "sampler2D s; float4 k; float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s, uv) * k; }";
  ShaderCompileResult beside;
  {
    // The block ends this object's life before the second compile, which therefore runs without
    // it.
    ShaderCompilerWarmUp warm_up;
    beside = CompileHlsl(source, "main", "ps_3_0");
  }
  auto alone = CompileHlsl(source, "main", "ps_3_0");
  ASSERT_TRUE(beside.shader) << beside.errors;
  ASSERT_TRUE(alone.shader) << alone.errors;
  EXPECT_EQ(beside.shader->glsl, alone.shader->glsl);
  // The loop indexes both lists by one counter, so differing sizes must stop the test first.
  ASSERT_EQ(beside.shader->constants.size(), alone.shader->constants.size());
  for (size_t i = 0; i < alone.shader->constants.size(); ++i) {
    EXPECT_EQ(beside.shader->constants[i].name, alone.shader->constants[i].name);
    EXPECT_EQ(beside.shader->constants[i].register_index, alone.shader->constants[i].register_index);
  }
}

TEST(ShaderCompilerTest, ErrorsCarryTheCompilersMessage) {
  struct Case {
    const char* source;
    const char* entry;
    const char* profile;
    // A fragment the message must contain. The cases are a syntax error, an undeclared name, an
    // absent entry point and an unsupported profile.
    const char* expect;
  } cases[] = {
      {"float4 main( : COLOR0 { return 1; }", "main", "ps_3_0", "ERROR"},
      {"float4 main() : COLOR0 { return undefined_name; }", "main", "ps_3_0", "undefined_name"},
      {"float4 main() : COLOR0 { return 1; }", "other", "ps_3_0", "other"},
      {"float4 main() : COLOR0 { return 1; }", "main", "gs_4_0", "profile"},
  };
  for (auto& c : cases) {
    auto r = CompileHlsl(c.source, c.entry, c.profile);
    EXPECT_FALSE(r.shader) << c.source;
    EXPECT_NE(r.errors.find(c.expect), std::string::npos) << c.source << ": " << r.errors;
  }
}

TEST(ShaderCompilerTest, VertexInputSlotsBySemantic) {
  struct Case {
    const char* semantic;
    // -1 means the semantic has no slot. TEXCOORD0 to 7 fill 3 to 10, and an eighth index would
    // run into NORMAL at 11. Case is ignored and a missing index counts as 0.
    int location;
  } cases[] = {{"POSITION", 0},   {"position0", 0}, {"COLOR", 1},     {"COLOR0", 1},
               {"COLOR1", 2},     {"TEXCOORD", 3},  {"TEXCOORD1", 4}, {"TEXCOORD7", 10},
               {"TEXCOORD8", -1}, {"NORMAL", 11},   {"PSIZE", 12},    {"BLENDWEIGHT", -1}};
  for (auto& c : cases) EXPECT_EQ(VertexAttribLocation(c.semantic), c.location) << c.semantic;
}

}  // namespace
