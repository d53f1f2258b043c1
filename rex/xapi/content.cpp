/*
 * Maps package calls onto host folders: a user index becomes a folder through user_xuid, a package
 * name becomes a subfolder of it, and a small text file there records the type and display name.
 * Create opens a package by registering its files folder as a root with the file system and
 * remembering that root in open_; Close takes both away and reports a write that failed meanwhile.
 * The mutex guards open_ in those two calls, while List and SetThumbnail work on the folders
 * without it. Until user_xuid is set, calls that need a user end in kNoSuchUser.
 */
#include "rex/xapi/content.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "rex/core/log.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/file_system.h"

namespace rex::xapi {

namespace fs = std::filesystem;

namespace {
constexpr const char* kMetaName = "package.meta";
constexpr const char* kThumbnailName = "thumbnail.png";
constexpr const char* kFilesName = "files";
constexpr const char* kMetaMagic = "quarn content package 1";

auto& Log() {
  static auto logger = rex::log::Get("xapi");
  return logger;
}

// Parses into locals and fills data only after the whole text was understood, so a failed parse
// leaves the caller's fields as they were; List relies on this for its damaged entries.
bool ReadMeta(const fs::path& folder, ContentData& data) {
  std::ifstream in(folder / kMetaName);
  std::string magic, key, name_hex;
  if (!std::getline(in, magic) || magic != kMetaMagic) return false;
  uint32_t type = 0;
  if (!(in >> key >> type) || key != "type") return false;
  if (!(in >> key) || key != "name") return false;
  in >> name_hex;  // may be empty
  if (name_hex.size() % 4) return false;
  std::u16string name;
  // Four hex digits make one UTF-16 unit: "00480069" gives "Hi", and an empty string gives an
  // empty name.
  for (size_t i = 0; i < name_hex.size(); i += 4) {
    unsigned v = 0;
    if (std::sscanf(name_hex.c_str() + i, "%4x", &v) != 1) return false;
    name.push_back(char16_t(v));
  }
  data.content_type = type;
  data.display_name = name;
  return true;
}

bool WriteMeta(const fs::path& folder, const ContentData& data) {
  std::ostringstream out;
  out << kMetaMagic << "\ntype " << data.content_type << "\nname ";
  char buf[8];
  for (char16_t c : data.display_name) {
    std::snprintf(buf, sizeof buf, "%04X", unsigned(c));
    out << buf;
  }
  out << "\n";
  std::string s = out.str();
  return WriteFileAtomically(folder / kMetaName, s.data(), s.size());
}
}  // namespace

bool WriteFileAtomically(const fs::path& path, const void* data, size_t size) {
  // The temporary sits beside the target, because rename can replace a file in one step only
  // within one file system.
  fs::path temp = path;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t r = ::write(fd, p + done, size - done);
    if (r <= 0) break;
    done += size_t(r);
  }
  // The data is synced before the rename, or a crash could leave the final name on incomplete
  // contents.
  bool ok = done == size && ::fsync(fd) == 0;
  // close stands left of && so that the descriptor is released after a failed write too.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::error_code ec;
    fs::remove(temp, ec);
    return false;
  }
  SyncFolder(path.parent_path());  // the rename is durable only once its folder is
  return true;
}

bool IsValidPackageName(const std::string& name) {
  // With no leading dot and no separators, a name such as ".." or "a/b" cannot lead out of the
  // user's folder.
  if (name.empty() || name.size() > 42 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == ' ';
    if (!ok) return false;
  }
  return true;
}

bool IsValidRootName(const std::string& name) {
  if (name.empty() || name.size() > 16) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  // The fixed devices cannot be shadowed by a package.
  std::string l = ToLower(name);
  return l != "game" && l != "d" && l != "update" && l != "cache";
}

ContentManager::ContentManager(FileSystem& fs, fs::path user_data_root, std::string title_id)
    : fs_(fs), user_data_root_(std::move(user_data_root)), title_id_(std::move(title_id)) {}

// Creates the data folder when it is not there yet, so a first run finds its device present; an
// empty root path means no device.
bool ContentManager::DevicePresent(uint32_t device) const {
  if (device != kDeviceId || user_data_root_.empty()) return false;
  std::error_code ec;
  fs::create_directories(user_data_root_, ec);
  return fs::is_directory(user_data_root_, ec);
}

uint32_t ContentManager::UserFolder(uint32_t user, fs::path& out) const {
  std::optional<uint64_t> xuid;
  if (user < 4 && user_xuid) xuid = user_xuid(user);
  if (!xuid) return err::kNoSuchUser;
  char id[20];
  // Sixteen hex digits with leading zeros: id 0x1A becomes "000000000000001A".
  std::snprintf(id, sizeof id, "%016llX", static_cast<unsigned long long>(*xuid));
  out = user_data_root_ / id / title_id_;
  return err::kSuccess;
}

fs::path ContentManager::PackageFolder(const fs::path& user_folder, const std::string& name) const {
  std::string found;
  // An existing folder whose name differs only in case is reused; otherwise the given spelling is
  // the folder name.
  if (FindEntryNoCase(user_folder, name, found)) return user_folder / found;
  return user_folder / name;
}

uint32_t ContentManager::List(uint32_t user, uint32_t device, uint32_t type, std::vector<ContentData>& out) const {
  out.clear();
  fs::path folder;
  if (uint32_t e = UserFolder(user, folder)) return e;
  // Device 0 is accepted like kDeviceId; another id gives an empty list, not an error.
  if (device != 0 && device != kDeviceId) return err::kSuccess;
  std::error_code ec;
  std::vector<std::string> names;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (it->is_directory(ec) && IsValidPackageName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (auto& name : names) {
    ContentData d;
    d.device_id = kDeviceId;
    d.file_name = name;
    // A package without readable metadata takes the requested type, so the type filter below keeps
    // it in the list, marked as damaged.
    if (!ReadMeta(folder / name, d)) {
      d.damaged = true;
      d.content_type = type;
    }
    if (type == 0 || d.content_type == type) out.push_back(std::move(d));
  }
  return err::kSuccess;
}

uint32_t ContentManager::Create(uint32_t user, const std::string& root, const ContentData& data, uint32_t flags,
                                uint32_t* disposition) {
  if (!IsValidRootName(root) || !IsValidPackageName(data.file_name)) {
    Log()->warn("content package \"{}\" as \"{}\" refused: bad name", data.file_name, root);
    return err::kInvalidName;
  }
  if (flags < kCreateNew || flags > kTruncateExisting) return err::kInvalidParameter;
  fs::path user_folder;
  if (uint32_t e = UserFolder(user, user_folder)) return e;
  if (data.device_id != kDeviceId) return err::kDeviceNotConnected;
  // Held from the test of open_ to the insertion, so two calls cannot claim one root name at once.
  std::lock_guard lock(mutex_);
  std::string key = ToLower(root);
  if (open_.count(key)) return err::kAlreadyAssigned;
  fs::path folder = PackageFolder(user_folder, data.file_name);
  std::error_code ec;
  bool exists = fs::is_directory(folder, ec);
  ContentData stored;
  bool damaged = exists && !ReadMeta(folder, stored);
  // kCreateAlways falls to default and skips the damage test, since its metadata is written anew
  // below.
  switch (flags) {
    case kCreateNew:
      if (exists) return err::kAlreadyExists;
      break;
    case kOpenExisting:
    case kTruncateExisting:
      if (!exists) return err::kFileNotFound;
      [[fallthrough]];
    case kOpenAlways:
      if (damaged) {
        Log()->warn("content package {} is damaged", folder.string());
        return err::kFileCorrupt;
      }
      break;
    default: break;
  }
  bool fresh = !exists || flags == kCreateAlways;
  fs::create_directories(folder / kFilesName, ec);
  if (ec || (fresh && !WriteMeta(folder, data))) {
    Log()->error("content package {} cannot be created", folder.string());
    return err::kFunctionFailed;
  }
  // Files of a replaced package stay until new ones are renamed over them, so the last good
  // save survives a crash in the middle of writing the next one.
  fs_.TakeWriteFailure(key);
  // Temporaries of saves that never finished (the program was killed) go; writes in progress stay.
  fs_.SweepTemporaries(folder / kFilesName);
  fs_.SetRoot(key, folder / kFilesName, false, true);
  open_[key] = folder;
  if (disposition) *disposition = fresh ? kCreatedNew : kOpenedExisting;
  return err::kSuccess;
}

uint32_t ContentManager::Close(const std::string& root) {
  std::string key = ToLower(root);
  std::lock_guard lock(mutex_);
  auto it = open_.find(key);
  if (it == open_.end()) return err::kNotFound;
  open_.erase(it);
  fs_.RemoveRoot(key);
  // Asked after the root is removed: a failed write gives an error, yet the package is closed
  // either way.
  if (fs_.TakeWriteFailure(key)) {
    Log()->error("content package \"{}\" closed after a failed write", root);
    return err::kFunctionFailed;
  }
  return err::kSuccess;
}

uint32_t ContentManager::SetThumbnail(uint32_t user, const ContentData& data, const uint8_t* bytes, size_t size) {
  if (!IsValidPackageName(data.file_name)) return err::kInvalidName;
  fs::path user_folder;
  if (uint32_t e = UserFolder(user, user_folder)) return e;
  fs::path folder = PackageFolder(user_folder, data.file_name);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return err::kFileNotFound;
  return WriteFileAtomically(folder / kThumbnailName, bytes, size) ? err::kSuccess : err::kFunctionFailed;
}

// For 10,000 bytes and 1 directory: 3 + 1 blocks and 1 hash block, so 5 * 4096 + 45,056 = 65,536.
uint64_t ContentManager::CalculateSize(uint64_t bytes, uint32_t directories) {
  // 4 KiB blocks, one block per directory, a hash block per 170 blocks, and the header.
  uint64_t blocks = (bytes + 4095) / 4096 + directories;
  uint64_t hash_blocks = (blocks + 169) / 170;
  return (blocks + hash_blocks) * 4096 + 0xB000;
}

}  // namespace rex::xapi
