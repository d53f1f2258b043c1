#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "rex/xam/xam.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/file_system.h"
#include "tests/support/guest_fixture.h"

namespace quarn::test {

class XamTest : public GuestTest {
 protected:
  static constexpr uint32_t kScratch = 0x83200000;

  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("quarn_xam_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "game");
    rex::xapi::FileSystemRoots roots;
    roots.game_data_root = root / "game";
    roots.user_data_root = root / "user";
    fs = rex::xapi::InstallFileSystem(roots);
    StartXam();
  }
  void TearDown() override {
    xam.reset();
    fs.reset();
    std::filesystem::remove_all(root);
  }
  // A fresh start of the system family over the same user data (a restart of the program).
  void StartXam() {
    xam.reset();
    rex::xam::XamConfig config;
    config.user_data_root = root / "user";
    config.selector_delay = std::chrono::milliseconds(selector_delay_ms);
    xam = rex::xam::Install(config);
    quit_requests = 0;
    xam->request_quit = [this] { ++quit_requests; };
  }
  uint32_t Alloc(uint32_t size) {
    uint32_t a = kScratch + next_;
    std::memset(rex::GuestHost(base, a), 0, size);
    next_ += (size + 15) & ~15u;
    return a;
  }
  uint32_t Wide(const std::u16string& s) {
    uint32_t a = Alloc(uint32_t(2 * s.size() + 2));
    for (size_t i = 0; i < s.size(); ++i) rex::GuestWrite16(base, a + uint32_t(2 * i), s[i]);
    return a;
  }

  int selector_delay_ms = 60000;  // tests that want it to finish say so
  std::filesystem::path root;
  std::unique_ptr<rex::xapi::FileSystem> fs;
  std::unique_ptr<rex::xam::XamSystem> xam;
  int quit_requests = 0;
  uint32_t next_ = 0;
};

}  // namespace quarn::test
