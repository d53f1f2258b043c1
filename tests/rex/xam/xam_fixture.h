#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "rex/xam/xam.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/file_system.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_scratch.h"
#include "tests/support/temp_dir.h"

namespace quarn::test {

// Keeps every box open until the test closes it.
class HeldUi : public rex::xam::SystemUi {
 public:
  void ShowMessageBox(const rex::xam::MessageBoxRequest& r, std::function<void(uint32_t)> done) override {
    last = r;
    pending = std::move(done);
  }
  rex::xam::MessageBoxRequest last;
  std::function<void(uint32_t)> pending;
};

class XamTest : public GuestTest {
 protected:
  static constexpr uint32_t kScratch = 0x83200000;

  void SetUp() override {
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
  uint32_t Alloc(uint32_t size) { return scratch.Alloc(size); }
  uint32_t Wide(const std::u16string& s) { return scratch.Wide(s); }

  int selector_delay_ms = 60000;  // tests that want it to finish say so
  TempDir temp{"quarn-xam"};
  std::filesystem::path root = temp.path();
  std::unique_ptr<rex::xapi::FileSystem> fs;
  std::unique_ptr<rex::xam::XamSystem> xam;
  int quit_requests = 0;
  GuestScratch scratch{base, kScratch};
};

}  // namespace quarn::test
