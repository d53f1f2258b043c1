#pragma once
// Content packages (saved games) on the one storage device. A package is a folder
// <user_data_root>/<profile id>/<title id>/<package name>/ holding package.meta, its
// thumbnail and files/; while open, its root name ("save") is a device whose writes are
// atomic (temporary file, flush, rename on close).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rex::xapi {

class FileSystem;

struct ContentData {
  uint32_t device_id = 0;
  uint32_t content_type = 0;
  std::u16string display_name;
  std::string file_name;
  bool damaged = false;
};

class ContentManager {
 public:
  static constexpr uint32_t kDeviceId = 1;
  static constexpr uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4,
                            kTruncateExisting = 5;
  static constexpr uint32_t kCreatedNew = 1, kOpenedExisting = 2;

  ContentManager(FileSystem& fs, std::filesystem::path user_data_root, std::string title_id);

  // The offline id of the profile signed in on a user index; set by the user family.
  std::function<std::optional<uint64_t>(uint32_t user)> user_xuid;

  bool DevicePresent(uint32_t device) const;
  // Every package of the user of that type (0: any), damaged ones included.
  uint32_t List(uint32_t user, uint32_t device, uint32_t type, std::vector<ContentData>& out) const;
  uint32_t Create(uint32_t user, const std::string& root, const ContentData& data, uint32_t flags,
                  uint32_t* disposition);
  uint32_t Close(const std::string& root);
  uint32_t SetThumbnail(uint32_t user, const ContentData& data, const uint8_t* bytes, size_t size);
  static uint64_t CalculateSize(uint64_t bytes, uint32_t directories);

  const std::filesystem::path& user_data_root() const { return user_data_root_; }

 private:
  uint32_t UserFolder(uint32_t user, std::filesystem::path& out) const;
  std::filesystem::path PackageFolder(const std::filesystem::path& user_folder, const std::string& name) const;

  FileSystem& fs_;
  std::filesystem::path user_data_root_;
  std::string title_id_;
  mutable std::mutex mutex_;
  std::map<std::string, std::filesystem::path> open_;  // lower-case root name -> package folder
};

bool IsValidPackageName(const std::string& name);
bool IsValidRootName(const std::string& name);
// Writes a small file by temporary file and rename.
bool WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t size);

}  // namespace rex::xapi
