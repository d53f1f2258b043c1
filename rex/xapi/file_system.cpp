/*
 * Maps guest paths onto host folders and carries out the steps by which a finished save replaces
 * its old copy. Resolve finds the device's root, matches names without regard to case and refuses
 * results outside that root; CheckOpenedFile then examines the descriptor once a file is open. For
 * an atomic write CreateTemporary comes first, then CommitTemporary or DiscardTemporary, and the
 * set of live temporaries keeps SweepTemporaries off files in use. One mutex guards the roots,
 * that set and the failure records, while IoWorker runs posted jobs in order on its own thread.
 */
#include "rex/xapi/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/xapi/content.h"
#include "rex/xapi/errors.h"

namespace rex::xapi {

namespace fs = std::filesystem;

namespace {
auto& Log() {
  static auto logger = rex::log::Get("xapi");
  return logger;
}

// Compares whole components, so "/data/game2" is not within "/data/game" although the text begins
// the same. Both paths must already be canonical, since links and ".." are not resolved here.
bool IsWithin(const fs::path& p, const fs::path& root) {
  auto r = root.begin(), pi = p.begin();
  for (; r != root.end(); ++r, ++pi) {
    if (r->empty()) continue;  // trailing separator
    if (pi == p.end() || *pi != *r) return false;
  }
  return true;
}
constexpr size_t kTemporaryTail = 7;  // ".XXXXXX"
}  // namespace

// Tests the shape only: ".save.dat.a1B2c3" has 16 characters and a dot at index 16 - 7 = 9, so it
// matches.
bool IsTemporaryName(std::string_view name) {
  return name.size() > 1 + kTemporaryTail && name.front() == '.' && name[name.size() - kTemporaryTail] == '.';
}

// A rename or removal changes the folder, not the file, so the folder itself has to be synced for
// the change to survive a power loss.
bool SyncFolder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Folds ASCII letters only and ignores the locale; other bytes, such as those of UTF-8 names, must
// match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// An exact match wins without listing the folder. Otherwise, for "SAVE.dat" among "save.DAT" and
// "Save.dat", the result is "Save.dat", because 'S' sorts before 's'. When nothing matches, found
// is left untouched.
bool FindEntryNoCase(const fs::path& dir, const std::string& name, std::string& found) {
  std::error_code ec;
  if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found && !ec) {
    found = name;
    return true;
  }
  bool any = false;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string entry = it->path().filename().string();
    // Several spellings of one name: take the smallest, so the choice never changes.
    if (EqualsNoCase(entry, name) && (!any || entry < found)) {
      found = entry;
      any = true;
    }
  }
  return any;
}

// --- IoWorker -------------------------------------------------------------------------------

IoWorker::IoWorker() : thread_([this] { Run(); }) {}

IoWorker::~IoWorker() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the worker cannot test its condition, miss the notification and then
    // sleep forever. Jobs still queued are run before join returns.
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void IoWorker::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

// Must not be called from a job: busy_ stays true until that job returns, so the wait would never
// end.
void IoWorker::Drain() {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void IoWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) break;  // stopping, and everything posted has run
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // The job runs unlocked, so it may call Post itself and other threads can queue work
    // meanwhile.
    lock.unlock();
    job();
    job = nullptr;  // drop what the job held before reporting idle
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_cv_.notify_all();
  }
}

// --- FileSystem -----------------------------------------------------------------------------

FileSystem::FileSystem()
    : rename_([](const fs::path& from, const fs::path& to) { return std::rename(from.c_str(), to.c_str()) == 0; }) {}

FileSystem::~FileSystem() {
  if (rex::GetService<FileSystem>() == this) rex::SetService<FileSystem>(nullptr);
  // Queued jobs finish while content_ still exists; only then is it destroyed.
  io_.Drain();
  content_.reset();
}

void FileSystem::SetContent(std::unique_ptr<ContentManager> content) { content_ = std::move(content); }

void FileSystem::SetRoot(const std::string& name, const fs::path& host, bool read_only, bool atomic_writes) {
  std::error_code ec;
  // Resolve compares canonical paths against this root, so the root is stored in the same form.
  // The key is lowercase without its colon: "Game:" and "game" name one device, and setting it
  // again replaces the root.
  fs::path canon = fs::weakly_canonical(fs::absolute(host, ec), ec);
  if (ec) canon = host;
  std::string key = ToLower(name);
  if (!key.empty() && key.back() == ':') key.pop_back();
  std::lock_guard lock(mutex_);
  roots_[key] = Root{canon, read_only, atomic_writes};
  Log()->info("device {}: -> {}{}", key, canon.string(), read_only ? " (read-only)" : "");
}

bool FileSystem::RemoveRoot(const std::string& name) {
  std::string key = ToLower(name);
  if (!key.empty() && key.back() == ':') key.pop_back();
  std::lock_guard lock(mutex_);
  return roots_.erase(key) > 0;
}

bool FileSystem::HasRoot(const std::string& name) const {
  std::string key = ToLower(name);
  if (!key.empty() && key.back() == ':') key.pop_back();
  std::lock_guard lock(mutex_);
  return roots_.count(key) > 0;
}

void FileSystem::FailReadsFrom(const std::filesystem::path& file, uint64_t from) {
  std::error_code ec;
  std::lock_guard lock(mutex_);
  failing_file_ = std::filesystem::weakly_canonical(file, ec);
  failing_from_ = from;
}

bool FileSystem::ReadFails(const std::filesystem::path& file, uint64_t offset, uint64_t bytes) const {
  std::lock_guard lock(mutex_);
  // A read that ends exactly at the limit succeeds: with a limit of 4096, 96 bytes at offset 4000
  // pass and 97 fail. An empty failing_file_ turns the check off.
  if (failing_file_.empty() || offset + bytes <= failing_from_) return false;
  std::error_code ec;
  // Compares the files themselves rather than their names, so another spelling or a link to the
  // same file matches too.
  return std::filesystem::equivalent(file, failing_file_, ec);
}

// Fills out only on success. A missing last component is still a success, with exists false, so a
// caller can create it; a missing folder before it gives kPathNotFound.
uint32_t FileSystem::Resolve(std::string_view guest, ResolvedPath& out) const {
  auto refuse = [&](const char* why, uint32_t code = err::kPathNotFound) {
    Log()->warn("path \"{}\" refused: {}", guest, why);
    return code;
  };
  if (guest.empty()) return refuse("empty");
  if (guest.size() >= 260) return refuse("too long");
  std::string device = "game";
  std::string_view rest = guest;
  if (auto colon = guest.find(':'); colon != std::string_view::npos) {
    device = ToLower(guest.substr(0, colon));
    rest = guest.substr(colon + 1);
  } else if (guest.front() == '/' || guest.front() == '\\') {
    return refuse("absolute path without a device");
  }
  Root root;
  {
    std::lock_guard lock(mutex_);
    auto it = roots_.find(device);
    if (it == roots_.end()) return refuse("unknown device");
    // Copied so that the lock is not held during the disk lookups below.
    root = it->second;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  // Splits on either slash and drops empty parts: "d:\Save\\a.bin" gives "Save" and "a.bin". At
  // the last part j is rest.size(), so i moves one past it and the loop ends.
  while (i <= rest.size()) {
    size_t j = rest.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = rest.size();
    std::string_view part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return refuse("leaves its root");
    // The explicit length 2 keeps the NUL in the searched set; a plain literal would stop before
    // it.
    if (part.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) return refuse("bad name");
    if (root.atomic_writes && IsTemporaryName(part))
      return refuse("the name is kept for temporary files", err::kInvalidName);
    parts.emplace_back(part);
  }
  fs::path host = root.host;
  std::error_code ec;
  if (!fs::is_directory(root.host, ec)) return refuse("device folder is missing");
  for (size_t k = 0; k < parts.size(); ++k) {
    std::string found;
    if (FindEntryNoCase(host, parts[k], found)) {
      host /= found;
    } else if (k + 1 == parts.size()) {
      host /= parts[k];
    } else {
      return err::kPathNotFound;
    }
  }
  // Symbolic links are followed here, so the containment test has to come after this step: a link
  // inside the root may lead out of it.
  fs::path canon = fs::weakly_canonical(host, ec);
  if (ec) return refuse("cannot be resolved");
  if (!IsWithin(canon, root.host)) return refuse("leaves its root");
  out.host = canon;
  out.device = device;
  out.read_only = root.read_only;
  out.atomic_writes = root.atomic_writes;
  auto st = fs::status(canon, ec);
  out.exists = !ec && fs::exists(st);
  out.is_directory = out.exists && fs::is_directory(st);
  out.is_regular = out.exists && fs::is_regular_file(st);
  return err::kSuccess;
}

// Works on the open descriptor, so the answer holds for the file actually opened even if the path
// changed after Resolve. The descriptor is not closed here, even on refusal.
uint32_t FileSystem::CheckOpenedFile(int fd, const ResolvedPath& rp, bool for_write, std::string_view guest) const {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Log()->error("\"{}\" cannot be examined; refused", guest);
    return err::kAccessDenied;
  }
  if (!S_ISREG(st.st_mode)) {
    Log()->error("\"{}\" ({}) is not a regular file (a pipe, device or socket); refused", guest, rp.host.string());
    return err::kAccessDenied;
  }
  if (for_write && !rp.read_only && st.st_nlink > 1) {
    Log()->error("\"{}\" ({}) has {} names (a hard link, which may reach past its root); writing refused", guest,
                 rp.host.string(), uint64_t(st.st_nlink));
    return err::kAccessDenied;
  }
  return err::kSuccess;
}

int FileSystem::CreateTemporary(const fs::path& target, fs::path& temp) {
  // The temporary sits beside its target, so the later rename stays within one file system. For
  // "save.dat" the pattern is ".save.dat.XXXXXX", and mkostemp writes the chosen characters into
  // it in place.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  static_assert(sizeof(".XXXXXX") - 1 == kTemporaryTail);
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  temp = pattern;
  std::lock_guard lock(mutex_);
  temporaries_.insert(temp);
  return fd;
}

// Pass -1 when the descriptor is already closed; closing its number again could hit a file opened
// since.
void FileSystem::DiscardTemporary(int fd, const fs::path& temp) {
  if (fd >= 0) ::close(fd);
  std::error_code ec;
  fs::remove(temp, ec);
  std::lock_guard lock(mutex_);
  temporaries_.erase(temp);
}

// Live temporaries are recognised by path text, so folder must be spelled like the parent of the
// target given to CreateTemporary.
void FileSystem::SweepTemporaries(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> stale;
  {
    std::lock_guard lock(mutex_);
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      if (IsTemporaryName(p.filename().string()) && it->is_regular_file(ec) && !it->is_symlink(ec) &&
          !temporaries_.count(p))
        stale.push_back(p);
    }
  }
  // Removal waits until the listing is done, so the folder does not change under the iterator.
  for (const auto& p : stale) {
    if (fs::remove(p, ec)) {
      Log()->info("removed {}, left by a save that never finished", p.string());
    } else {
      Log()->warn("{} (left by a save that never finished) cannot be removed: {}", p.string(), ec.message());
    }
  }
  if (!stale.empty()) SyncFolder(folder);
}

bool FileSystem::CommitTemporary(int fd, const fs::path& temp, const fs::path& target) {
  // Data must reach the disk before the rename; otherwise a power loss could leave the real name
  // on an incomplete file. The close is evaluated first in the next line so that it happens even
  // when the sync failed.
  bool ok = ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = rename_(temp, target);
  if (!ok) {
    Log()->error("saving {} failed; the previous copy is kept", target.string());
    DiscardTemporary(-1, temp);
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    temporaries_.erase(temp);
  }
  SyncFolder(target.parent_path());
  return true;
}

void FileSystem::ReportWriteFailure(const std::string& device) {
  std::lock_guard lock(mutex_);
  write_failures_[ToLower(device)] = true;
}

// Reading clears the record, so several failures on one device before this call are reported as
// one.
bool FileSystem::TakeWriteFailure(const std::string& device) {
  std::lock_guard lock(mutex_);
  return write_failures_.erase(ToLower(device)) > 0;
}

std::unique_ptr<FileSystem> InstallFileSystem(const FileSystemRoots& roots) {
  auto fsys = std::make_unique<FileSystem>();
  fsys->SetRoot("game", roots.game_data_root, true);
  fsys->SetRoot("d", roots.game_data_root, true);
  if (!roots.update_data_root.empty()) fsys->SetRoot("update", roots.update_data_root, true);
  if (!roots.cache_root.empty()) {
    std::error_code ec;
    fs::create_directories(roots.cache_root, ec);
    fsys->SetRoot("cache", roots.cache_root, false);
  }
  fsys->SetContent(std::make_unique<ContentManager>(*fsys, roots.user_data_root, roots.title_id));
  // The service holds a plain pointer; the returned unique_ptr is the owner, and the destructor
  // withdraws the registration.
  rex::SetService<FileSystem>(fsys.get());
  return fsys;
}

}  // namespace rex::xapi
