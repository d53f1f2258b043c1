// Translations kept on disk: read back as they were written, per build, and never taken from an
// entry that does not read back whole and matching.
#include "rex/gpu/shader_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "rex/gpu/shader_compiler.h"

namespace {
using namespace rex::gpu;
namespace fs = std::filesystem;

// Mixes a vector, a matrix, a sampler left without a register and one pinned to s2, so the
// constants compared after a read differ in set, rows and register.
const char* kSource = R"(
float4 tint;
float4x4 m;
sampler2D first;
sampler2D mask : register(s2);
float4 main(float2 uv : TEXCOORD0) : COLOR0 {
  return tex2D(first, uv) * tint + tex2D(mask, uv) + mul(float4(uv, 0, 1), m);
}
)";

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next compile opens it.
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

void ExpectSameShader(const CompiledShader& a, const CompiledShader& b) {
  EXPECT_EQ(a.stage, b.stage);
  EXPECT_EQ(a.glsl, b.glsl);
  // A mismatch here leaves only this helper, not the calling test; it keeps the loop from indexing
  // past the end of b.constants.
  ASSERT_EQ(a.constants.size(), b.constants.size());
  for (size_t i = 0; i < a.constants.size(); ++i) {
    const auto &x = a.constants[i], &y = b.constants[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.set, y.set) << x.name;
    EXPECT_EQ(x.register_index, y.register_index) << x.name;
    EXPECT_EQ(x.register_count, y.register_count) << x.name;
    EXPECT_EQ(x.rows, y.rows) << x.name;
    EXPECT_EQ(x.columns, y.columns) << x.name;
    EXPECT_EQ(x.elements, y.elements) << x.name;
    EXPECT_EQ(x.glsl_name, y.glsl_name) << x.name;
  }
}

class ShaderCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of each other's folders; the
    // removal below clears what an earlier process with the same id left.
    root_ = fs::temp_directory_path() / ("quarn-shader-cache-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    SetShaderCacheRoot(root_);
    ASSERT_FALSE(ShaderCacheFolder().empty()) << "the test program has no build id";
  }
  void TearDown() override {
    // The root outlives the fixture, so it is unset before the folder goes; later tests in this
    // process then do not store into it.
    SetShaderCacheRoot({});
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(ShaderCacheTest, ATranslationIsReadBackAsItWasMadeAndOtherBuildsFoldersAgeOut) {
  EXPECT_FALSE(shader_cache::HasEntries());
  // Another build's folders: one unused for a month, one in use.
  fs::create_directories(root_ / "v1-old");
  fs::create_directories(root_ / "v1-recent");
  // Only this folder's time is moved back, by 30 days; v1-recent keeps the time of its creation.
  // The first store below is what removes the old one.
  fs::last_write_time(root_ / "v1-old", fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  // The counters run on across tests in one process, so checks compare against a snapshot and not
  // against zero.
  auto before = ShaderCacheCountsNow();
  auto made = CompileHlsl(kSource, "main", "ps_3_0");
  ASSERT_TRUE(made.shader) << made.errors;
  EXPECT_EQ(ShaderCacheCountsNow().stored, before.stored + 1);
  EXPECT_TRUE(fs::exists(shader_cache::EntryPath("PS_3_0", "main", kSource)));
  EXPECT_TRUE(shader_cache::HasEntries());
  EXPECT_FALSE(fs::exists(root_ / "v1-old"));
  EXPECT_TRUE(fs::exists(root_ / "v1-recent"));

  auto read = CompileHlsl(kSource, "main", "ps_3_0");
  ASSERT_TRUE(read.shader) << read.errors;
  EXPECT_EQ(ShaderCacheCountsNow().hits, before.hits + 1);
  ExpectSameShader(*read.shader, *made.shader);

  // Another entry point, profile or source is another key.
  auto vs = CompileHlsl("float4 main(float4 p : POSITION) : POSITION { return p; }", "main", "vs_3_0");
  ASSERT_TRUE(vs.shader) << vs.errors;
  EXPECT_EQ(vs.shader->stage, ShaderStage::kVertex);
  // Still one hit, the earlier read: the vertex shader was translated, not found.
  EXPECT_EQ(ShaderCacheCountsNow().hits, before.hits + 1);

  // The warm-up's own two shaders are not kept.
  { ShaderCompilerWarmUp warm_up; }
  // The two stored are kSource and the vertex shader. The braces end the warm-up object before the
  // count is read.
  EXPECT_EQ(ShaderCacheCountsNow().stored, before.stored + 2);
}

TEST_F(ShaderCacheTest, AnEntryThatDoesNotReadBackWholeAndMatchingIsTranslatedAgainAndRewritten) {
  auto made = CompileHlsl(kSource, "main", "ps_3_0");
  ASSERT_TRUE(made.shader) << made.errors;
  fs::path entry = shader_cache::EntryPath("PS_3_0", "main", kSource);
  std::string good = ReadFile(entry);
  // The cases below overwrite bytes 8 to 11 and the last eight, so the entry has to be long enough
  // for both.
  ASSERT_GT(good.size(), 64u);
  // Another key's entry under this key's name: what a clash of the file names would give.
  CompileHlsl("float4 main(float4 c : COLOR0) : COLOR { return c; }", "main", "ps_3_0");
  // The source text is part of the key, so it must match the string compiled above byte for byte.
  std::string other =
      ReadFile(shader_cache::EntryPath("PS_3_0", "main", "float4 main(float4 c : COLOR0) : COLOR { return c; }"));
  ASSERT_FALSE(other.empty());

  struct Case {
    const char* what;
    std::function<std::string(std::string)> spoil;
  } cases[] = {
      {"empty", [](std::string) { return std::string(); }},
      {"cut short", [](std::string s) { return s.substr(0, s.size() / 2); }},
      {"one byte flipped in the text",
       [](std::string s) {
         s[s.size() / 2] ^= 0x20;
         return s;
       }},
      {"a byte more", [](std::string s) { return s + "x"; }},
      {"a length word past the end, its checksum made good",
       [](std::string s) {
         // The key's length word follows the magic and the format word.
         s[8] = s[9] = s[10] = s[11] = char(0xFF);
         // 64-bit FNV-1a over everything but the last eight bytes, which hold the checksum: for a
         // 100-byte entry, bytes 0 to 91. With the sum right again, only the length itself can get
         // the entry refused.
         uint64_t h = 0xcbf29ce484222325ull;
         for (size_t i = 0; i + 8 < s.size(); ++i) h = (h ^ uint8_t(s[i])) * 0x100000001b3ull;
         s.replace(s.size() - 8, 8, reinterpret_cast<const char*>(&h), 8);
         return s;
       }},
      {"another key's entry", [&](std::string) { return other; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(entry, c.spoil(good));
    auto before = ShaderCacheCountsNow();
    auto again = CompileHlsl(kSource, "main", "ps_3_0");
    ASSERT_TRUE(again.shader) << again.errors;
    ExpectSameShader(*again.shader, *made.shader);
    auto after = ShaderCacheCountsNow();
    EXPECT_EQ(after.refused, before.refused + 1);
    EXPECT_EQ(after.hits, before.hits);
    // The rewritten entry equals the first byte for byte, so storing the same translation twice
    // must give identical files.
    EXPECT_EQ(ReadFile(entry), good);
  }
}

TEST_F(ShaderCacheTest, NoRootOrOneThatCannotBeMadeKeepsNothingAndStillTranslates) {
  // A root below a plain file cannot be made.
  fs::create_directories(root_);
  WriteFile(root_ / "file", "x");
  for (fs::path root : {fs::path(), root_ / "file" / "below"}) {
    SCOPED_TRACE(root.string());
    SetShaderCacheRoot(root);
    // An empty root gives no folder at all; the root below a plain file still gives a folder name,
    // and only making it fails.
    EXPECT_EQ(ShaderCacheFolder().empty(), root.empty());
    auto before = ShaderCacheCountsNow();
    ASSERT_TRUE(CompileHlsl(kSource, "main", "ps_3_0").shader);
    // The second compile would count a hit if the first had been kept.
    ASSERT_TRUE(CompileHlsl(kSource, "main", "ps_3_0").shader);
    auto after = ShaderCacheCountsNow();
    EXPECT_EQ(after.stored, before.stored);
    EXPECT_EQ(after.hits, before.hits);
  }
  // The one item left is the plain file itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

}  // namespace
