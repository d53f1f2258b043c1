#pragma once
// Guest memory plus a FileSystem over a fresh temporary folder tree.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "rex/core/service.h"
#include "rex/kernel/object.h"
#include "rex/xapi/content.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/file_system.h"
#include "tests/support/guest_fixture.h"

PPC_EXTERN_FUNC(GetLastError);

namespace quarn::test {

inline std::string ReadHostFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteHostFile(const std::filesystem::path& p, const std::string& s) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

class XapiTest : public GuestTest {
 protected:
  static constexpr uint32_t kScratch = 0x83200000;  // test strings and records
  static constexpr uint32_t kBuffer = 0x83300000;   // transfer buffers

  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("quarn_xapi_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "game");
    std::filesystem::create_directories(root / "outside");
    rex::xapi::FileSystemRoots roots;
    roots.game_data_root = root / "game";
    roots.update_data_root = root / "update";
    roots.cache_root = root / "cache";
    roots.user_data_root = root / "user";
    fs = rex::xapi::InstallFileSystem(roots);
    fs->content()->user_xuid = [](uint32_t user) -> std::optional<uint64_t> {
      if (user > 3) return std::nullopt;
      return 0xE000000012345678ull;
    };
  }
  void TearDown() override {
    fs.reset();
    std::filesystem::remove_all(root);
  }

  // Places a zero-terminated string in scratch memory; successive calls do not overlap.
  uint32_t Str(const std::string& s) {
    uint32_t a = kScratch + next_;
    std::memcpy(rex::GuestHost(base, a), s.c_str(), s.size() + 1);
    next_ += uint32_t(s.size() + 16) & ~15u;
    return a;
  }
  uint32_t Alloc(uint32_t size) {
    uint32_t a = kScratch + next_;
    std::memset(rex::GuestHost(base, a), 0, size);
    next_ += (size + 15) & ~15u;
    return a;
  }
  uint32_t LastError() { return env.Call(GetLastError); }

  std::filesystem::path root;
  std::unique_ptr<rex::xapi::FileSystem> fs;
  uint32_t next_ = 0;
};

}  // namespace quarn::test
