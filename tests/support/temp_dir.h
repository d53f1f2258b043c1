#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
#include <filesystem>
#include <string>

namespace quarn::test {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quarn-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

}  // namespace quarn::test
