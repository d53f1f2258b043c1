
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "generated/default/function_table.h"
#include "rex/core/function_table.h"
#include "rex/core/memory.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_dir.h"

namespace {
using rex::guest_map::kCodeBase;
using rex::guest_map::kCodeSize;

TEST(GeneratedFunctionTable, AscendingCollisionFreeInTheCodeRangeAndZeroTerminated) {
  ASSERT_GT(kPPCFuncCount, 0u);
  std::set<PPCFunc*> hosts;
  for (size_t i = 0; i < kPPCFuncCount; ++i) {
    const PPCFuncMapping& m = PPCFuncMappings[i];
    ASSERT_NE(m.host, nullptr) << "entry " << i;
    EXPECT_TRUE(rex::IsCodeAddress(uint32_t(m.guest)) && m.guest < uint64_t(kCodeBase) + kCodeSize)
        << std::hex << m.guest;
    if (i > 0) {
      EXPECT_LT(PPCFuncMappings[i - 1].guest, m.guest) << "entry " << i;
    }
    EXPECT_TRUE(hosts.insert(m.host).second) << "a function listed twice at " << std::hex << m.guest;
  }
  EXPECT_EQ(PPCFuncMappings[kPPCFuncCount].guest, 0u);
  EXPECT_EQ(PPCFuncMappings[kPPCFuncCount].host, nullptr);
}

TEST(GeneratedFunctionTable, EveryPairResolvesBothWaysOnceRegistered) {
  quarn::test::GuestEnv env;  // registers the generated table and seals it
  for (size_t i = 0; i < kPPCFuncCount; ++i) {
    const PPCFuncMapping& m = PPCFuncMappings[i];
    EXPECT_EQ(env.functions().Lookup(uint32_t(m.guest)), m.host) << std::hex << m.guest;
    EXPECT_EQ(rex::GuestAddressOf(env.base(), m.host), uint32_t(m.guest));
  }
  EXPECT_FALSE(env.memory().IsAccessible(rex::guest_map::kFunctionTableBase, 8, rex::Protect::kReadWrite))
      << "the in-guest table is read-only once sealed";
}

// The generator on a small source tree: fixed names keep their address, the rest are given
// ascending addresses in name order around them, and a name defined twice is refused.
class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "rex/x");
    std::filesystem::create_directories(root_ / "title/y");
  }
  void Write(const std::string& rel, const std::string& text) { std::ofstream(root_ / rel) << text; }
  int Run(std::string& out) {
    std::string cmd = std::string("python3 ") + QUARN_SOURCE_DIR + "/tools/gen_function_table.py --root " +
                      root_.string() + " --fixed " + (root_ / "fixed.txt").string() + " --out " +
                      (root_ / "out.cpp").string() + " 2>" + (root_ / "err.txt").string();
    int rc = std::system(cmd.c_str());
    std::ifstream in(root_ / (rc == 0 ? "out.cpp" : "err.txt"));
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return rc;
  }
  quarn::test::TempDir temp_{"quarn-gen-test"};
  std::filesystem::path root_ = temp_.path();
};

TEST_F(Generator, FixedAddressesStandAndTheRestFillAroundThem) {
  Write("rex/x/a.cpp", "PPC_FUNC(Zeta) {}\nPPC_FUNC(Alpha) {}\n  PPC_FUNC(NotAtLineStart) {}\n");
  Write("title/y/b.cpp", "PPC_FUNC(Beta) {}\nPPC_FUNC(Fixed) {}\n");
  Write("fixed.txt", "# comment\nFixed 0x820C0004\nUnusedFixed 0x820C0008\n");
  std::string out;
  ASSERT_EQ(Run(out), 0);
  const char* want =
      "    {0x820C0000, &Alpha},\n"
      "    {0x820C0004, &Fixed},\n"
      "    {0x820C000C, &Beta},\n"
      "    {0x820C0010, &Zeta},\n"
      "    {0, nullptr},\n";
  EXPECT_NE(out.find(want), std::string::npos) << out;
  EXPECT_EQ(out.find("NotAtLineStart"), std::string::npos);
  EXPECT_NE(out.find("kPPCFuncCount = 4;"), std::string::npos);
}

TEST_F(Generator, RefusesDuplicatesAndAddressesOutsideTheCode) {
  struct {
    const char* source;
    const char* fixed;
    const char* message;
  } cases[] = {
      {"PPC_FUNC(Twice) {}\nPPC_FUNC(Twice) {}\n", "", "also defined"},
      {"PPC_FUNC(A) {}\n", "A 0x82000000\n", "outside the code range"},
      {"PPC_FUNC(A) {}\n", "A 0x820C0002\n", "outside the code range"},
      {"PPC_FUNC(A) {}\nPPC_FUNC(B) {}\n", "A 0x820C0010\nB 0x820C0010\n", "share address"},
  };
  for (auto& c : cases) {
    Write("rex/x/a.cpp", c.source);
    Write("fixed.txt", c.fixed);
    std::string err;
    EXPECT_NE(Run(err), 0) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
