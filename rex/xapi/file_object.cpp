/*
 * Settles a file when its object is destroyed: the descriptor is closed here, or passed with its
 * temporary file to FileSystem, whose discard and commit both close it.
 */
#include "rex/xapi/file_object.h"

#include <unistd.h>

#include "rex/core/log.h"
#include "rex/xapi/file_system.h"

namespace rex::xapi {

FileObject::FileObject(FileSystem& fs, int fd, std::filesystem::path path, std::string device)
    : fs_(fs), fd_(fd), path_(std::move(path)), device_(std::move(device)) {}

FileObject::~FileObject() {
  if (fd_ < 0) return;
  if (temp.empty()) {
    ::close(fd_);
    return;
  }
  if (write_failed_) {
    rex::log::Get("xapi")->error("a write to {} failed; the previous copy is kept", path_.string());
    fs_.DiscardTemporary(fd_, temp);
    fs_.ReportWriteFailure(device_);
  } else if (!fs_.CommitTemporary(fd_, temp, path_)) {
    // A destructor returns no status, so the failure is recorded for the device.
    fs_.ReportWriteFailure(device_);
  }
}

}  // namespace rex::xapi
