#pragma once
// An open file as the guest's handle table holds it. Files on an atomic device (a content
// package) are written to a temporary file that replaces the real one only when the handle
// is closed and every write has succeeded.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "rex/kernel/object.h"

namespace rex::xapi {

class FileSystem;

class FileObject final : public kernel::Object {
 public:
  FileObject(FileSystem& fs, int fd, std::filesystem::path path, std::string device);
  ~FileObject() override;
  kernel::ObjectType type() const override { return kernel::ObjectType::kFile; }

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  bool readable = false;
  bool writable = false;
  bool overlapped = false;
  bool write_through = false;
  std::filesystem::path temp;  // set for atomic writes

  uint64_t position() {
    std::lock_guard lock(mutex_);
    return position_;
  }
  void set_position(uint64_t p) {
    std::lock_guard lock(mutex_);
    position_ = p;
  }
  void MarkWriteFailed() { write_failed_ = true; }

 private:
  FileSystem& fs_;
  int fd_;
  std::filesystem::path path_;
  std::string device_;
  std::mutex mutex_;
  uint64_t position_ = 0;
  std::atomic<bool> write_failed_{false};
};

class FindObject final : public kernel::Object {
 public:
  kernel::ObjectType type() const override { return kernel::ObjectType::kOther; }
};

}  // namespace rex::xapi
