#pragma once
// Guest devices ("game:", "D:", "update:", "cache:", open content packages) mapped onto host
// folders. A guest path can never leave its root: ".." and absolute paths are refused and
// links are followed only while they stay inside the root. Names match case-insensitively,
// as on the console, also on a case-sensitive host file system.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace rex::xapi {

class ContentManager;

struct ResolvedPath {
  std::filesystem::path host;  // absolute host path, links resolved
  std::string device;          // lower-case device name
  bool read_only = false;
  bool atomic_writes = false;  // writes go to a temporary file renamed into place on close
  bool exists = false;
  bool is_directory = false;
  bool is_regular = false;
};

// Runs overlapped transfers in the background, one at a time, in order.
class IoWorker {
 public:
  IoWorker();
  ~IoWorker();
  void Post(std::function<void()> job);
  void Drain();  // returns once every job posted so far has run

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

class FileSystem {
 public:
  FileSystem();
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // name without the colon ("game", "d", "save"); matched case-insensitively.
  void SetRoot(const std::string& name, const std::filesystem::path& host, bool read_only, bool atomic_writes = false);
  bool RemoveRoot(const std::string& name);
  bool HasRoot(const std::string& name) const;

  // Maps a guest path. On refusal returns the error code for GetLastError (and logs why).
  uint32_t Resolve(std::string_view guest_path, ResolvedPath& out) const;

  IoWorker& io() { return io_; }

  // The rename that commits a temporary file; replaceable so that tests can fail it.
  using RenameFn = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
  void SetRenameForTest(RenameFn fn) { rename_ = std::move(fn); }
  // A new temporary file next to `target` for an atomic write (open read-write), or -1 with errno set.
  int CreateTemporary(const std::filesystem::path& target, std::filesystem::path& temp);
  // Flushes and renames a finished temporary file over its target, then syncs the folder.
  bool CommitTemporary(int fd, const std::filesystem::path& temp, const std::filesystem::path& target);
  void DiscardTemporary(int fd, const std::filesystem::path& temp);
  // Removes the temporary files in `folder` that no open file is writing: what a crash left.
  void SweepTemporaries(const std::filesystem::path& folder);

  // 0, or the error for an opened host file that must not be used (and logs why): one that is
  // not a regular file, or one with other names (hard links, which can reach past the root) to
  // be written on a writable device.
  uint32_t CheckOpenedFile(int fd, const ResolvedPath& path, bool for_write, std::string_view guest) const;

  // A failed commit (or failed write) of a file on an atomic device; the owner of the
  // device (a content package) reports it when the device is closed.
  void ReportWriteFailure(const std::string& device);
  bool TakeWriteFailure(const std::string& device);

  ContentManager* content() { return content_.get(); }
  void SetContent(std::unique_ptr<ContentManager> content);

  // From now on every read of the host file `file` that touches byte `from` or a later one fails
  // as the sectors of a scratched disc do (a data error), whatever the file holds; one file at a
  // time, for runs that meet a disc-read error (--read_error).
  void FailReadsFrom(const std::filesystem::path& file, uint64_t from);
  bool ReadFails(const std::filesystem::path& file, uint64_t offset, uint64_t bytes) const;

 private:
  struct Root {
    std::filesystem::path host;
    bool read_only;
    bool atomic_writes;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Root> roots_;
  std::map<std::string, bool> write_failures_;
  std::set<std::filesystem::path> temporaries_;  // being written now
  RenameFn rename_;
  std::unique_ptr<ContentManager> content_;
  std::filesystem::path failing_file_;
  uint64_t failing_from_ = 0;
  IoWorker io_;  // last: stops (and finishes its jobs) before the rest goes
};

// The names of atomic writes' temporary files, ".<target name>.XXXXXX": hidden from listings,
// swept when their package opens, and never a name a guest path can reach.
bool IsTemporaryName(std::string_view name);
// Makes a rename or a new entry in `dir` durable.
bool SyncFolder(const std::filesystem::path& dir);

// Finds the entry of `dir` whose name equals `name` ignoring ASCII case (an exact match wins).
bool FindEntryNoCase(const std::filesystem::path& dir, const std::string& name, std::string& found);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLower(std::string_view s);

struct FileSystemRoots {
  std::filesystem::path game_data_root;
  std::filesystem::path update_data_root;
  std::filesystem::path cache_root;
  std::filesystem::path user_data_root;
  std::string title_id = "quarn";
};

// Brings the file family up: game: and D: (read-only), update: (read-only), cache:, and the
// content packages under user_data_root; registers the service and returns its owner.
std::unique_ptr<FileSystem> InstallFileSystem(const FileSystemRoots& roots);

}  // namespace rex::xapi
