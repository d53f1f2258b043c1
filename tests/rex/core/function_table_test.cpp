
/*
 * Checks the table that maps guest addresses to host functions, and the Python script that
 * generates it. The first tests walk the compiled-in PPCFuncMappings array and look each pair up
 * in a guest environment. The Generator tests run the script as a child process on a small tree of
 * source and list files written for the occasion, then compare its output text or its messages.
 * The final test runs the same script in check mode on the real source tree.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "generated/default/function_table.h"
#include "rex/core/call.h"
#include "rex/core/function_table.h"
#include "rex/core/memory.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_dir.h"

namespace {
using rex::guest_map::kCodeBase;
using rex::guest_map::kCodeSize;

TEST(GeneratedFunctionTable, AscendingCollisionFreeInTheCodeRangeAndZeroTerminated) {
  ASSERT_GT(kPPCFuncCount, 0u);
  // Collects the host pointers, since ascending guest addresses alone would not show one function
  // listed under two addresses.
  std::set<PPCFunc*> hosts;
  for (size_t i = 0; i < kPPCFuncCount; ++i) {
    const PPCFuncMapping& m = PPCFuncMappings[i];
    ASSERT_NE(m.host, nullptr) << "entry " << i;
    // The cast drops bits above 32, so the second test compares the full address, with the end of
    // the range summed in 64 bits so that it cannot wrap.
    EXPECT_TRUE(rex::IsCodeAddress(uint32_t(m.guest)) && m.guest < uint64_t(kCodeBase) + kCodeSize)
        << std::hex << m.guest;
    if (i > 0) {
      EXPECT_LT(PPCFuncMappings[i - 1].guest, m.guest) << "entry " << i;
    }
    EXPECT_TRUE(hosts.insert(m.host).second) << "a function listed twice at " << std::hex << m.guest;
  }
  // The terminator is not counted, so the array must have one entry more than kPPCFuncCount.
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

TEST(GeneratedFunctionTable, NoFunctionSitsAtTheHostReturnAddress) {
  for (size_t i = 0; i < kPPCFuncCount; ++i) EXPECT_NE(PPCFuncMappings[i].guest, rex::kHostReturnAddress);
  EXPECT_NE(rex::TableFingerprint(PPCFuncMappings), 0u);
}

// The generator on a small source tree: fixed and listed names keep their address, new names
// go after the list's last address, and the list is checked and appended to on demand.
class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "rex/x");
    std::filesystem::create_directories(root_ / "title/y");
  }
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // script starts; an earlier file of that name is replaced.
  void Write(const std::string& rel, const std::string& text) { std::ofstream(root_ / rel) << text; }
  std::string Read(const std::string& rel) {
    std::ifstream in(root_ / rel);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // `mode` is out (the table, or the errors when it fails), check or update (their messages).
  int Run(const std::string& mode, std::string& out) {
    std::string cmd = std::string("python3 ") + QUARN_SOURCE_DIR + "/tools/gen_function_table.py --root " +
                      root_.string() + " --fixed " + (root_ / "fixed.txt").string() + " --assigned " +
                      (root_ / "assigned.txt").string() +
                      (mode == "out" ? " --out " + (root_ / "out.cpp").string() : " --" + mode) + " >" +
                      (root_ / "err.txt").string() + " 2>&1";
    int rc = std::system(cmd.c_str());
    // After a failure out.cpp may be missing or left from an earlier run, so the messages are read
    // instead.
    out = Read(rc == 0 && mode == "out" ? "out.cpp" : "err.txt");
    return rc;
  }
  // Must stay declared before root_, which is initialised from it.
  quarn::test::TempDir temp_{"quarn-gen-test"};
  std::filesystem::path root_ = temp_.path();
};

TEST_F(Generator, ListedAddressesStandAndNewNamesGoAfterTheList) {
  Write("rex/x/a.cpp", "PPC_FUNC(Zeta) {}\nPPC_FUNC(Alpha) {}\n  PPC_FUNC(NotAtLineStart) {}\n");
  Write("title/y/b.cpp", "PPC_FUNC(Beta) {}\nPPC_FUNC(Fixed) {}\nPPC_FUNC(Aardvark) {}\n");
  Write("fixed.txt", "# comment\nFixed 0x820C0010\nUnusedFixed 0x820C0018\n");
  Write("assigned.txt", "# the list\nZeta 0x820C0004\nAlpha 0x820C000C\n");
  std::string out, msg;
  ASSERT_EQ(Run("out", out), 0) << out;
  // The new names are taken in alphabetical order after the list's last address, 0x820C000C.
  // 0x820C0010 belongs to Fixed, so Aardvark gets 0x820C0014; 0x820C0018 stays reserved for
  // UnusedFixed although nothing defines it, so Beta gets 0x820C001C. The gap at 0x820C0008 is not
  // filled.
  const char* want =
      "    {0x820C0004, &Zeta},\n"
      "    {0x820C000C, &Alpha},\n"
      "    {0x820C0010, &Fixed},\n"
      "    {0x820C0014, &Aardvark},\n"
      "    {0x820C001C, &Beta},\n"
      "    {0, nullptr},\n";
  EXPECT_NE(out.find(want), std::string::npos) << out;
  EXPECT_EQ(out.find("NotAtLineStart"), std::string::npos);
  EXPECT_NE(out.find("kPPCFuncCount = 5;"), std::string::npos);

  // The list is stale until it is updated; then it holds the same addresses the build used.
  EXPECT_NE(Run("check", msg), 0);
  EXPECT_NE(msg.find("lacks 2 guest function(s) (Aardvark, Beta): run `make functions`"), std::string::npos) << msg;
  ASSERT_EQ(Run("update", msg), 0) << msg;
  EXPECT_EQ(Read("assigned.txt"),
            "# the list\nZeta 0x820C0004\nAlpha 0x820C000C\nAardvark 0x820C0014\nBeta 0x820C001C\n");
  EXPECT_EQ(Run("check", msg), 0) << msg;
  std::string again;
  ASSERT_EQ(Run("out", again), 0);
  EXPECT_EQ(again, out);

  // The fingerprint follows the names and addresses.
  auto fingerprint = [](const std::string& table) { return table.substr(table.find("kPPCFuncTableFingerprint =")); };
  // Only Zeta and Alpha trade addresses, so the set of names and the set of addresses stay the
  // same and just the pairing changes the fingerprint.
  Write("assigned.txt", "Alpha 0x820C0004\nZeta 0x820C000C\nAardvark 0x820C0014\nBeta 0x820C001C\n");
  ASSERT_EQ(Run("out", again), 0);
  EXPECT_NE(fingerprint(again), fingerprint(out));
}

TEST_F(Generator, RefusesDuplicatesMissingFunctionsAndTakenAddresses) {
  // Each case holds the contents of the three input files and a part of the message expected.
  // 0x820C0002 lies above the reserved 0x820C0000 but is no multiple of four, and it is refused
  // with the same message as 0x82000000.
  struct {
    const char* source;
    const char* fixed;
    const char* assigned;
    const char* message;
  } cases[] = {
      {"PPC_FUNC(Twice) {}\nPPC_FUNC(Twice) {}\n", "", "", "also defined"},
      {"PPC_FUNC(A) {}\n", "A 0x82000000\n", "", "outside the code range"},
      {"PPC_FUNC(A) {}\n", "", "A 0x820C0002\n", "outside the code range"},
      {"PPC_FUNC(A) {}\nPPC_FUNC(B) {}\n", "A 0x820C0010\nB 0x820C0010\n", "", "share address"},
      {"PPC_FUNC(A) {}\nPPC_FUNC(B) {}\n", "A 0x820C0010\n", "B 0x820C0010\n", "share address"},
      {"PPC_FUNC(A) {}\n", "A 0x820C0010\n", "A 0x820C0014\n", "has a fixed address"},
      {"PPC_FUNC(A) {}\n", "", "A 0x820C0000\n", "reserved for the return address of host calls"},
      {"PPC_FUNC(A) {}\n", "", "A 0x820C0004\nGone 0x820C0008\n",
       "assigned.txt:2: Gone (0x820C0008) has no PPC_FUNC definition"},
  };
  for (auto& c : cases) {
    // All three files are rewritten, so nothing from the case before can cause the failure.
    Write("rex/x/a.cpp", c.source);
    Write("fixed.txt", c.fixed);
    Write("assigned.txt", c.assigned);
    for (const char* mode : {"out", "check"}) {
      std::string err;
      EXPECT_NE(Run(mode, err), 0) << c.message;
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
  }
}

// The committed list holds every function of the sources (`make functions` brings it up to date).
TEST(GeneratedFunctionTable, CommittedListIsCurrent) {
  // The output is not redirected, so the script's own message, with the names concerned, shows up
  // in the test log.
  std::string src = QUARN_SOURCE_DIR;
  std::string cmd = "python3 " + src + "/tools/gen_function_table.py --root " + src + " --fixed " + src +
                    "/generated/default/fixed_functions.txt --assigned " + src +
                    "/generated/default/assigned_functions.txt --check";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "generated/default/assigned_functions.txt is stale: run make functions";
}

}  // namespace
