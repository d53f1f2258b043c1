/*
 * Gives each test its own host folder tree and a file system object laid over it. SetUp installs
 * the object before the test body runs, and TearDown releases it while the folder and guest
 * environment still exist. A derived fixture that overrides SetUp has to call this one before
 * using fs.
 */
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
#include "tests/support/folder_file_system.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_scratch.h"
#include "tests/support/temp_dir.h"

PPC_EXTERN_FUNC(GetLastError);

namespace quarn::test {

// A file that cannot be opened reads as an empty string, the same as an empty file.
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
    std::filesystem::create_directories(root / "outside");
    fs = InstallFolderFileSystem(root, false);
  }
  void TearDown() override { fs.reset(); }

  // Test strings and records; successive calls do not overlap.
  uint32_t Str(const std::string& s) { return scratch.Str(s); }
  uint32_t Alloc(uint32_t size) { return scratch.Alloc(size); }
  uint32_t LastError() { return env.Call(GetLastError); }

  TempDir temp{"quarn-xapi"};
  // Members initialize in declaration order, so temp must stay above root.
  std::filesystem::path root = temp.path();
  std::unique_ptr<rex::xapi::FileSystem> fs;
  // The scratch area is 0x100000 bytes long and ends where kBuffer begins.
  GuestScratch scratch{base, kScratch, kBuffer - kScratch};
};

}  // namespace quarn::test
