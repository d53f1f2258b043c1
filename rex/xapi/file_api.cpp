// The console's Win32-style file calls over the FileSystem's devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/guest_string.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "rex/xapi/errors.h"
#include "rex/xapi/file_object.h"
#include "rex/xapi/file_system.h"
#include "rex/xapi/overlapped.h"
#include "rex/xapi/records.h"

namespace rex::xapi {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kGenericRead = 0x80000000;
constexpr uint32_t kGenericWrite = 0x40000000;
constexpr uint32_t kGenericAll = 0x10000000;
constexpr uint32_t kFileReadData = 0x1, kFileWriteData = 0x2, kFileAppendData = 0x4;
constexpr uint32_t kFlagWriteThrough = 0x80000000;
constexpr uint32_t kFlagOverlapped = 0x40000000;
constexpr uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4, kTruncateExisting = 5;
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;  // 1601 -> 1970 in 100 ns

auto& Log() {
  static auto logger = rex::log::Get("xapi");
  return logger;
}

uint32_t ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return err::kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    // ELOOP is what an open with O_NOFOLLOW gives when the last part of the path is a symbolic
    // link, so links are reported as refused access.
    case ELOOP: return err::kAccessDenied;
    case EEXIST: return err::kAlreadyExists;
    case ENOSPC:
    case EDQUOT: return err::kDiskFull;
    case EMFILE:
    case ENFILE: return err::kTooManyOpenFiles;
    case EBADF: return err::kInvalidHandle;
    default: return err::kGenFailure;
  }
}

// Sets the last error and the guest's result together. The default result 0 means failure for the
// calls that answer yes or no; calls that return a handle, size or position pass
// kInvalidHandleValue instead.
uint32_t Fail(PPCContext& ctx, uint32_t code, uint32_t result = 0) {
  SetLastError(code);
  Return(ctx, result);
  return result;
}

// The shared pointer keeps the file object alive for the whole call, even if another thread closes
// the handle meanwhile.
std::shared_ptr<FileObject> LookupFile(uint32_t handle) { return kernel::Handles().LookupAs<FileObject>(handle); }

// Moves bytes at an explicit offset and leaves the descriptor's own position alone, so jobs on the
// I/O thread and the title's calls do not disturb each other's place. The count is valid beside an
// error too: it says how much moved before it.
std::pair<uint64_t, uint32_t> BufferedAt(int fd, bool write, uint8_t* host, uint64_t n, uint64_t offset) {
  uint64_t done = 0;
  while (done < n) {
    ssize_t r = write ? ::pwrite(fd, host + done, n - done, off_t(offset + done))
                      : ::pread(fd, host + done, n - done, off_t(offset + done));
    if (r < 0) {
      // A signal interrupted the call before it moved anything; the same range is tried again.
      if (errno == EINTR) continue;
      return {done, ErrorFromErrno(errno)};
    }
    if (r == 0) {
      // A write that takes nothing would loop forever, so it is reported as a full disk; a read
      // that gives nothing has reached the end of the file.
      if (write) return {done, err::kDiskFull};
      break;
    }
    done += uint64_t(r);
  }
  return {done, err::kSuccess};
}

// Writes of a megabyte or more (a save file) skip the page cache. A new file's page-cache pages
// are memory the kernel hands out fresh, and on a machine that hands back idle memory to its
// host (a virtual one) each cost the writing thread tens of microseconds: the 6 MiB save file's
// write held the title 60-80 ms, the direct write of the same bytes about 4 ms of CPU and 5 ms
// of waiting for the disk, which the save's sync then no longer has to do. They go through an
// aligned buffer of the writing thread's own (1 MiB, kept), whatever the caller's alignment;
// what a direct write does not take (the unaligned head and tail, a file system without direct
// I/O, any error) goes the buffered way, which then gives the result.
constexpr uint64_t kDirectWriteMin = 1 << 20;
// Direct I/O wants memory, length and offset aligned to a block; the chunk is 256 such blocks.
constexpr size_t kDirectAlign = 4096, kDirectChunk = 1 << 20;

// Bytes written directly from `host` to `offset`, a multiple of kDirectAlign: at most `n`,
// whole aligned blocks, none when direct I/O cannot be had.
uint64_t WriteDirect(int fd, const uint8_t* host, uint64_t n, uint64_t offset) {
  // Rounds down to whole blocks: 10,000 bytes give a body of 8192, and the caller writes the other
  // 1808.
  uint64_t body = n / kDirectAlign * kDirectAlign;
  if (body == 0 || offset % kDirectAlign != 0) return 0;
  // Opening through /proc/self/fd yields a second open description of the same file, so O_DIRECT
  // applies to this descriptor alone and buffered calls on fd go on as before.
  int direct = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  if (direct < 0) return 0;
  struct FreeBuffer {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  // Allocated on a thread's first large write and freed when the thread ends. If the allocation
  // fails the loop does not run, and the result 0 sends everything the buffered way.
  thread_local std::unique_ptr<uint8_t, FreeBuffer> buffer(
      static_cast<uint8_t*>(std::aligned_alloc(kDirectAlign, kDirectChunk)));
  uint64_t done = 0;
  while (buffer && done < body) {
    size_t len = size_t(std::min<uint64_t>(kDirectChunk, body - done));
    std::memcpy(buffer.get(), host + done, len);
    ssize_t w = ::pwrite(direct, buffer.get(), len, off_t(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += uint64_t(w) / kDirectAlign * kDirectAlign;  // a part block is written again below
    // A short write ends the direct part; the caller continues from done with buffered writes.
    if (size_t(w) != len) break;
  }
  ::close(direct);
  return done;
}

// Splits a large write into a buffered head up to the next block boundary, a direct middle and a
// buffered tail. Offset 1000 with 2,000,000 bytes gives a head of 3096, a middle of 487 blocks
// (1,994,752) and a tail of 2152.
std::pair<uint64_t, uint32_t> WriteAt(int fd, uint8_t* host, uint64_t n, uint64_t offset) {
  if (n < kDirectWriteMin) return BufferedAt(fd, true, host, n, offset);
  // The outer remainder turns 4096 into 0 when the offset is aligned already.
  uint64_t head = (kDirectAlign - offset % kDirectAlign) % kDirectAlign;
  auto [put, e] = BufferedAt(fd, true, host, head, offset);
  if (e) return {put, e};
  uint64_t direct = WriteDirect(fd, host + head, n - head, offset + head), at = head + direct;
  auto [rest, e2] = BufferedAt(fd, true, host + at, n - at, offset + at);
  // The tail starts where the direct part stopped, so the parts join without a gap and the sum is
  // the count from the start of the request.
  return {at + rest, e2};
}

// Comparing the range with itself shifted by one byte shows that each byte equals the next; with
// the first byte 0, all are 0. An empty range counts as zero.
bool AllZero(const uint8_t* p, uint64_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

// Past the end of the file, a block of zeros need not be written: the file reads as zeros there
// once its size reaches past it. The save file is a new file of 6 MiB, and all but 4 of its
// 1,560 blocks are zeros; writing them held the title's frame 7-8 ms longer.
std::pair<uint64_t, uint32_t> WriteLarge(int fd, uint8_t* host, uint64_t n, uint64_t offset) {
  // Walks the request block by block past the end of the file, gathers runs that hold data into
  // single writes and leaves zero blocks as holes. Zeros inside the present file are still
  // written, because old data may lie there.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return WriteAt(fd, host, n, offset);
  // The first whole block past the end of the file, from the request's start.
  uint64_t first = std::max(uint64_t(st.st_size), offset);
  // Rounds up to a block boundary in the file, then makes it relative to the request. An empty
  // file with offset 1000 gives 4096 - 1000 = 3096; a request that ends before that point has no
  // block to leave out.
  first = (first + kDirectAlign - 1) / kDirectAlign * kDirectAlign - offset;
  if (first >= n) return WriteAt(fd, host, n, offset);
  uint64_t pending = 0;  // [pending, at) is still to be written
  uint64_t landed = 0;   // the end of the last bytes written: the file holds the request up to it
  auto put = [&](uint64_t to) -> uint32_t {
    auto [moved, e] = WriteAt(fd, host + pending, to - pending, offset + pending);
    // Zeros that were skipped do not count until something later extends the file over them, so
    // after an error the count ends at the last byte really written.
    if (moved > 0) landed = pending + moved;
    return e;
  };
  for (uint64_t at = first; at < n;) {
    uint64_t len = std::min<uint64_t>(kDirectAlign, n - at);
    // With first at 0 and the blocks data, zero, zero, data, the first zero block writes [0, 4096)
    // and moves pending to 8192, the second moves it to 12,288, and the last block is written
    // after the loop.
    if (AllZero(host + at, len)) {
      if (pending < at) {
        if (uint32_t e = put(at)) return {landed, e};
      }
      pending = at + len;
    }
    at += len;
  }
  if (pending < n) {
    if (uint32_t e = put(n)) return {landed, e};
  }
  // The size reaches over the zeros left out at the end.
  if (::fstat(fd, &st) != 0) return {landed, ErrorFromErrno(errno)};
  // Extends and does not cut: when the last block held data, its write has brought the size up
  // already and this is skipped.
  if (uint64_t(st.st_size) < offset + n && ::ftruncate(fd, off_t(offset + n)) != 0) {
    return {landed, ErrorFromErrno(errno)};
  }
  return {n, err::kSuccess};
}

// Returns bytes moved and the error (0 when none); a short count means end of file.
std::pair<uint64_t, uint32_t> TransferAt(int fd, bool write, uint8_t* host, uint64_t n, uint64_t offset) {
  // Reads stay buffered whatever their size.
  if (write && n >= kDirectWriteMin) return WriteLarge(fd, host, n, offset);
  return BufferedAt(fd, write, host, n, offset);
}

X_FILETIME ToFileTime(const timespec& ts) {
  // Counts 100 ns steps from 1601: one second after the start of 1970 is 116444736000000000 +
  // 10000000.
  uint64_t v = kFileTimeUnixEpoch + uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
  X_FILETIME ft;
  ft.low = uint32_t(v);
  ft.high = uint32_t(v >> 32);
  return ft;
}

timespec FromFileTime(const X_FILETIME& ft) {
  uint64_t v = (uint64_t(uint32_t(ft.high)) << 32) | uint32_t(ft.low);
  timespec ts{};
  // Times up to the start of 1970 become 0, which keeps the unsigned subtraction from wrapping.
  if (v > kFileTimeUnixEpoch) {
    v -= kFileTimeUnixEpoch;
    ts.tv_sec = time_t(v / 10000000ull);
    ts.tv_nsec = long(v % 10000000ull) * 100;
  }
  return ts;
}

bool WriteAll(int fd, const uint8_t* p, size_t n, off_t at) {
  while (n) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    // A short write is normal for pwrite, so pointer, count and offset move on together until
    // nothing is left.
    p += w;
    n -= size_t(w);
    at += w;
  }
  return true;
}

// On failure the last error is set and the guest's result is 0; callers whose failure value is
// kInvalidHandleValue must write that over it.
bool ReadPath(PPCContext& ctx, uint8_t* base, uint32_t addr, std::string& path) {
  if (!rex::ReadGuestString(base, addr, 260, path)) {
    Fail(ctx, err::kPathNotFound);
    return false;
  }
  return true;
}

// Opens a temporary file next to `target` for an atomic write, holding what `existing` (the
// target, opened and checked) holds unless that is -1.
int OpenTemporary(FileSystem& fsys, const fs::path& target, int existing, fs::path& temp) {
  int fd = fsys.CreateTemporary(target, temp);
  // Without an existing file to copy, the temporary starts out empty; a failed creation is passed
  // on with its errno.
  if (fd < 0 || existing < 0) return fd;
  std::vector<uint8_t> buf(1 << 16);
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(existing, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    // The end of the source: the temporary now holds a full copy and goes to the caller, who owns
    // the descriptor.
    if (n == 0) return fd;
    if (n < 0 || !WriteAll(fd, buf.data(), size_t(n), at)) break;
    at += n;
  }
  fsys.DiscardTemporary(fd, temp);
  // Set after the clean-up, which may change errno; CreateFileA reads it to choose the error code.
  errno = EIO;
  return -1;
}

// A read the file system was told to fail (--read_error) moves nothing.
std::pair<uint64_t, uint32_t> Move(const FileObject& file, bool write, uint8_t* host, uint64_t n, uint64_t offset) {
  auto* fsys = rex::GetService<FileSystem>();
  // Fails before any I/O, and kCrc has an entry in the status table, so overlapped reads report
  // the same error as plain ones.
  if (!write && n && fsys && fsys->ReadFails(file.path(), offset, n)) return {0, err::kCrc};
  return TransferAt(file.fd(), write, host, n, offset);
}

// Common path of ReadFile and WriteFile. All arguments are checked before anything moves; then the
// record, if given, supplies the offset and takes the result, and without one the file's own
// position is used and moved on.
void Transfer(PPCContext& ctx, uint8_t* base, const rex::Args& a, bool write) {
  uint32_t handle = a.u32(1), buf = a.u32(2), n = a.u32(3), done_ptr = a.u32(4), ov = a.u32(5);
  auto file = LookupFile(handle);
  if (!file) return void(Fail(ctx, err::kInvalidHandle));
  if (write ? !file->writable : !file->readable) return void(Fail(ctx, err::kAccessDenied));
  // The directions cross over: a file write reads guest memory and a file read writes it. With n
  // at 0 the buffer is not looked at.
  if (n && !(write ? checked::CanRead(base, buf, n) : checked::CanWrite(base, buf, n)))
    return void(Fail(ctx, err::kNoAccess));
  if ((done_ptr && !checked::CanWrite(base, done_ptr, 4)) || (ov && !checked::CanWrite(base, ov, sizeof(X_OVERLAPPED))))
    return void(Fail(ctx, err::kNoAccess));
  // Cleared first, so a call that fails or is still pending leaves a count of 0.
  if (done_ptr) GuestWrite32(base, done_ptr, 0);

  if (ov) {
    auto& rec = GuestRef<X_OVERLAPPED>(base, ov);
    uint64_t offset = (uint64_t(uint32_t(rec.offset_high)) << 32) | uint32_t(rec.offset);
    // Captures the shared file pointer and the offset by value: the job may run after this call
    // has returned and the title has closed the handle.
    auto run = [file, base, buf, n, offset, write]() {
      auto [got, e] = Move(*file, write, GuestHost(base, buf), n, offset);
      if (e && write) file->MarkWriteFailed();
      // With a record, a read that gets nothing is an end-of-file error; a partial one, say 100 of
      // 4096 bytes, succeeds with its count. A plain read at the end succeeds with a count of 0
      // instead.
      uint32_t st = e ? StatusFromError(e) : (!write && got == 0 && n > 0) ? status::kEndOfFile : status::kSuccess;
      return std::pair<uint32_t, uint32_t>{st, uint32_t(got)};
    };
    auto* fsys = rex::GetService<FileSystem>();
    if (file->overlapped && fsys) {
      // The record must be marked before the job is posted, or the I/O thread could complete it
      // first and the mark would then hide the result.
      BeginOverlapped(base, ov);
      fsys->io().Post([run, base, ov] {
        auto [st, got] = run();
        CompleteOverlapped(base, ov, st, got);
      });
      // A result of 0 with kIoPending tells the title that the transfer has started, not that it
      // failed.
      return void(Fail(ctx, err::kIoPending));
    }
    // On a handle opened without the overlapped flag the record still gives the offset, but the
    // transfer ends before the call returns. The file's position is neither used nor moved.
    auto [st, got] = run();
    CompleteOverlapped(base, ov, st, got);
    if (done_ptr) GuestWrite32(base, done_ptr, got);
    if (st != status::kSuccess) return void(Fail(ctx, ErrorFromStatus(st)));
    SetLastError(err::kSuccess);
    return Return(ctx, 1);
  }

  uint64_t pos = file->position();
  auto [got, e] = Move(*file, write, GuestHost(base, buf), n, pos);
  // Moves on by what was really transferred, also when an error cut the transfer short.
  file->set_position(pos + got);
  if (done_ptr) GuestWrite32(base, done_ptr, uint32_t(got));
  if (e) {
    if (write) file->MarkWriteFailed();
    return void(Fail(ctx, e));
  }
  SetLastError(err::kSuccess);
  Return(ctx, 1);
}

// '*' and '?' over ASCII case-folded names.
bool WildMatch(std::string_view pat, std::string_view name) {
  if (pat.empty()) return name.empty();
  if (pat[0] == '*') {
    // Tries each length for the star, from nothing to the rest of the name: for "s*.dat" and
    // "save1.dat" the match comes when it covers "ave1".
    for (size_t i = 0; i <= name.size(); ++i)
      if (WildMatch(pat.substr(1), name.substr(i))) return true;
    return false;
  }
  if (name.empty()) return false;
  if (pat[0] != '?' && !EqualsNoCase(pat.substr(0, 1), name.substr(0, 1))) return false;
  return WildMatch(pat.substr(1), name.substr(1));
}

// Fills the title's find record from the host file's data; the caller must have checked that addr
// can be written.
void FillFindData(uint8_t* base, uint32_t addr, const fs::path& host, const std::string& name, bool read_only) {
  X_WIN32_FIND_DATAA data{};
  struct stat st {};
  ::stat(host.c_str(), &st);
  uint32_t attrs = S_ISDIR(st.st_mode) ? kAttrDirectory : 0;
  if (read_only) attrs |= kAttrReadOnly;
  // kAttrNormal stands alone: it is used when no other attribute is set.
  data.attributes = attrs ? attrs : kAttrNormal;
  data.creation_time = ToFileTime(st.st_ctim);
  data.last_access_time = ToFileTime(st.st_atim);
  data.last_write_time = ToFileTime(st.st_mtim);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  data.size_high = uint32_t(size >> 32);
  data.size_low = uint32_t(size);
  // One byte less than the field is copied into a zeroed record, so a long name is cut but still
  // terminated.
  std::strncpy(data.file_name, name.c_str(), sizeof(data.file_name) - 1);
  std::memcpy(GuestHost(base, addr), &data, sizeof(data));
}

}  // namespace
}  // namespace rex::xapi

using namespace rex::xapi;

// Resolves the path, refuses what the device or the file's kind does not allow, then opens it in
// one of three ways: in place, as a temporary copy on devices with atomic writes, or as a new
// file. The checks that need only the resolved path come before any file is touched.
PPC_FUNC(CreateFileA) {
  rex::Args a(ctx, base);
  uint32_t name_ptr = a.u32(1), access = a.u32(2), disposition = a.u32(5), flags = a.u32(6);
  auto* fsys = rex::GetService<FileSystem>();
  std::string path;
  if (!ReadPath(ctx, base, name_ptr, path)) return rex::Return(ctx, kInvalidHandleValue);
  if (!fsys || disposition < kCreateNew || disposition > kTruncateExisting)
    return void(Fail(ctx, fsys ? err::kInvalidParameter : err::kPathNotFound, kInvalidHandleValue));
  ResolvedPath rp;
  if (uint32_t e = fsys->Resolve(path, rp)) return void(Fail(ctx, e, kInvalidHandleValue));

  bool want_write = access & (kGenericWrite | kGenericAll | kFileWriteData | kFileAppendData);
  // Access bits that ask for neither reading nor writing open the file for reading.
  bool want_read = (access & (kGenericRead | kGenericAll | kFileReadData)) || !want_write;
  bool truncates = disposition == kCreateAlways || disposition == kTruncateExisting;
  bool creates =
      disposition == kCreateNew || disposition == kCreateAlways || (disposition == kOpenAlways && !rp.exists);
  // Tested before existence, so kCreateNew on a read-only device gives kAccessDenied even when the
  // file is there.
  if (rp.read_only && (want_write || truncates || creates)) {
    Log()->warn("write access to read-only \"{}\" refused", path);
    return void(Fail(ctx, err::kAccessDenied, kInvalidHandleValue));
  }
  if (rp.is_directory) return void(Fail(ctx, err::kAccessDenied, kInvalidHandleValue));
  if (disposition == kCreateNew && rp.exists) return void(Fail(ctx, err::kAlreadyExists, kInvalidHandleValue));
  if ((disposition == kOpenExisting || disposition == kTruncateExisting) && !rp.exists)
    return void(Fail(ctx, err::kFileNotFound, kInvalidHandleValue));
  // Truncating needs a writable descriptor. As want_read is settled above, a read request with
  // kCreateAlways ends up with both kinds of access.
  if (truncates) want_write = true;

  bool write_through = flags & kFlagWriteThrough;
  if (rp.exists && !rp.is_regular) {
    Log()->error("\"{}\" ({}) is not a regular file (a pipe, device or socket); refused", path, rp.host.string());
    return void(Fail(ctx, err::kAccessDenied, kInvalidHandleValue));
  }
  int fd = -1;
  if (rp.exists) {
    // Opened without blocking (a pipe would) and without truncating, so that it is checked first.
    bool in_place = want_write && !rp.atomic_writes;
    // With atomic writes the target is opened for reading only: it is just the source for the
    // copy. O_NOFOLLOW refuses a symbolic link as the last part of the path.
    int oflags = (in_place ? (want_read ? O_RDWR : O_WRONLY) : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (in_place && write_through) oflags |= O_DSYNC;
    fd = ::open(rp.host.c_str(), oflags);
    if (fd < 0) return void(Fail(ctx, ErrorFromErrno(errno), kInvalidHandleValue));
    // Checks the descriptor that is really open, not the name again, and does so before ftruncate,
    // so a refused file keeps its contents.
    if (uint32_t e = fsys->CheckOpenedFile(fd, rp, want_write, path)) {
      ::close(fd);
      return void(Fail(ctx, e, kInvalidHandleValue));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (in_place && truncates && ::ftruncate(fd, 0) != 0) {
      // Taken before close, which may change errno.
      uint32_t e = ErrorFromErrno(errno);
      ::close(fd);
      return void(Fail(ctx, e, kInvalidHandleValue));
    }
  }
  fs::path temp;
  if (want_write && rp.atomic_writes) {
    int target = fd;
    // When truncating, no source is passed and the temporary starts empty; otherwise it starts as
    // a copy of the target, so that a title can change a part of the file. From here on the
    // title's I/O goes to the temporary.
    fd = OpenTemporary(*fsys, rp.host, truncates ? -1 : target, temp);
    int saved = errno;
    if (target >= 0) ::close(target);
    // close may have changed errno, and the test below still needs the reason why the temporary
    // could not be opened.
    errno = saved;
  } else if (fd < 0) {
    // Reached when the path did not exist on resolving. O_EXCL makes the open fail with
    // kAlreadyExists if the file has appeared since, instead of opening one that was not checked.
    int oflags = (want_write ? (want_read ? O_RDWR : O_WRONLY) : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL;
    if (want_write && write_through) oflags |= O_DSYNC;
    fd = ::open(rp.host.c_str(), oflags, 0644);
  }
  if (fd < 0) return void(Fail(ctx, ErrorFromErrno(errno), kInvalidHandleValue));

  auto file = std::make_shared<FileObject>(*fsys, fd, rp.host, rp.device);
  file->temp = temp;
  file->readable = want_read;
  file->writable = want_write;
  file->overlapped = flags & kFlagOverlapped;
  file->write_through = write_through;
  uint32_t handle = rex::kernel::Handles().Add(file);
  // These two dispositions succeed on an existing file but leave kAlreadyExists as the last error,
  // which is how the title tells it from a new file.
  bool reopened = (disposition == kCreateAlways || disposition == kOpenAlways) && rp.exists;
  SetLastError(reopened ? err::kAlreadyExists : err::kSuccess);
  rex::Return(ctx, handle);
}

PPC_FUNC(ReadFile) { Transfer(ctx, base, rex::Args(ctx, base), false); }

PPC_FUNC(WriteFile) { Transfer(ctx, base, rex::Args(ctx, base), true); }

// Reads the outcome from the record itself; the handle is only checked for being a file.
PPC_FUNC(GetOverlappedResult) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  uint32_t ov = a.u32(2), bytes_ptr = a.u32(3), wait = a.u32(4);
  if (!LookupFile(handle)) return void(Fail(ctx, err::kInvalidHandle));
  if (!rex::checked::CanWrite(base, ov, sizeof(X_OVERLAPPED))) return void(Fail(ctx, err::kNoAccess));
  uint32_t st = LoadGuestWordAcquire(base, ov);
  if (st == status::kPending) {
    if (!wait) return void(Fail(ctx, err::kIoIncomplete));
    // Blocks until the first word is no longer kPending; it must then be loaded again, as st still
    // holds the old value.
    WaitWhileWord(base, ov, status::kPending);
    st = LoadGuestWordAcquire(base, ov);
  }
  // The count is given for failed transfers too, so a title can see how much had moved.
  if (bytes_ptr && rex::checked::CanWrite(base, bytes_ptr, 4))
    rex::GuestWrite32(base, bytes_ptr, rex::GuestRef<X_OVERLAPPED>(base, ov).internal_high);
  if (st != status::kSuccess) return void(Fail(ctx, ErrorFromStatus(st)));
  SetLastError(err::kSuccess);
  rex::Return(ctx, 1);
}

PPC_FUNC(SetFilePointer) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  uint32_t low = a.u32(2), high_ptr = a.u32(3), method = a.u32(4);
  auto file = LookupFile(handle);
  if (!file) return void(Fail(ctx, err::kInvalidHandle, kInvalidHandleValue));
  if (high_ptr && !rex::checked::CanWrite(base, high_ptr, 4))
    return void(Fail(ctx, err::kNoAccess, kInvalidHandleValue));
  // Without a high word the low one is signed: 0xFFFFFFF0 means 16 bytes back. With one, the two
  // form a single signed 64-bit distance, so the same low word with a high word of 0 means
  // 4,294,967,280 forward.
  int64_t dist = high_ptr ? int64_t((uint64_t(rex::GuestRead32(base, high_ptr)) << 32) | low) : int64_t(int32_t(low));
  int64_t origin;
  // Method 0 counts from the start of the file, 1 from the current position and 2 from the end.
  if (method == 0) {
    origin = 0;
  } else if (method == 1) {
    origin = int64_t(file->position());
  } else if (method == 2) {
    struct stat st {};
    ::fstat(file->fd(), &st);
    origin = st.st_size;
  } else {
    return void(Fail(ctx, err::kInvalidParameter, kInvalidHandleValue));
  }
  int64_t pos = origin + dist;
  // Positions before the start are refused and leave the old one in place; positions past the end
  // are allowed, and the file does not grow by this call.
  if (pos < 0) return void(Fail(ctx, err::kNegativeSeek, kInvalidHandleValue));
  file->set_position(uint64_t(pos));
  if (high_ptr) rex::GuestWrite32(base, high_ptr, uint32_t(uint64_t(pos) >> 32));
  // Clearing the last error matters: the low word of a valid position can equal
  // kInvalidHandleValue, and only the last error then tells success from failure.
  SetLastError(err::kSuccess);
  rex::Return(ctx, uint32_t(pos));
}

PPC_FUNC(GetFileSize) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  uint32_t high_ptr = a.u32(2);
  auto file = LookupFile(handle);
  struct stat st {};
  if (!file || ::fstat(file->fd(), &st) != 0) return void(Fail(ctx, err::kInvalidHandle, kInvalidHandleValue));
  if (high_ptr && !rex::checked::CanWrite(base, high_ptr, 4))
    return void(Fail(ctx, err::kNoAccess, kInvalidHandleValue));
  uint64_t size = uint64_t(st.st_size);
  if (high_ptr) rex::GuestWrite32(base, high_ptr, uint32_t(size >> 32));
  // As in SetFilePointer, a size whose low word is 0xFFFFFFFF is told from a failure by the last
  // error.
  SetLastError(err::kSuccess);
  rex::Return(ctx, uint32_t(size));
}

PPC_FUNC(SetEndOfFile) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  auto file = LookupFile(handle);
  if (!file) return void(Fail(ctx, err::kInvalidHandle));
  if (!file->writable) return void(Fail(ctx, err::kAccessDenied));
  // Cuts or extends to the current position: position 100 in a 40-byte file adds 60 zero bytes.
  // The position itself stays.
  if (::ftruncate(file->fd(), off_t(file->position())) != 0) {
    file->MarkWriteFailed();
    return void(Fail(ctx, ErrorFromErrno(errno)));
  }
  SetLastError(err::kSuccess);
  rex::Return(ctx, 1);
}

PPC_FUNC(FlushFileBuffers) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  auto file = LookupFile(handle);
  if (!file) return void(Fail(ctx, err::kInvalidHandle));
  if (!file->writable) return void(Fail(ctx, err::kAccessDenied));
  // Waits until the data, and the size needed to read it back, are on the disk; changed times
  // alone may stay behind.
  if (::fdatasync(file->fd()) != 0) {
    file->MarkWriteFailed();
    return void(Fail(ctx, ErrorFromErrno(errno)));
  }
  SetLastError(err::kSuccess);
  rex::Return(ctx, 1);
}

PPC_FUNC(SetFileTime) {
  rex::Args a(ctx, base);
  uint32_t handle = a.u32(1);
  uint32_t access_ptr = a.u32(3), write_ptr = a.u32(4);
  auto file = LookupFile(handle);
  if (!file) return void(Fail(ctx, err::kInvalidHandle));
  if (!file->writable) return void(Fail(ctx, err::kAccessDenied));
  // UTIME_OMIT leaves a time as it is, so a null or unreadable pointer means no change. Argument 2
  // is not read, as futimens can set just the access and modification times.
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (access_ptr && rex::checked::CanRead(base, access_ptr, 8))
    times[0] = FromFileTime(rex::GuestRef<X_FILETIME>(base, access_ptr));
  if (write_ptr && rex::checked::CanRead(base, write_ptr, 8))
    times[1] = FromFileTime(rex::GuestRef<X_FILETIME>(base, write_ptr));
  if (::futimens(file->fd(), times) != 0) return void(Fail(ctx, ErrorFromErrno(errno)));
  SetLastError(err::kSuccess);
  rex::Return(ctx, 1);
}

PPC_FUNC(DeleteFileA) {
  rex::Args a(ctx, base);
  uint32_t name_ptr = a.u32(1);
  auto* fsys = rex::GetService<FileSystem>();
  std::string path;
  // ReadPath has already set the last error and the result 0, which is this call's failure value.
  if (!ReadPath(ctx, base, name_ptr, path)) return;
  ResolvedPath rp;
  if (!fsys) return void(Fail(ctx, err::kPathNotFound));
  if (uint32_t e = fsys->Resolve(path, rp)) return void(Fail(ctx, e));
  if (rp.read_only) {
    Log()->warn("delete on read-only \"{}\" refused", path);
    return void(Fail(ctx, err::kAccessDenied));
  }
  if (!rp.exists) return void(Fail(ctx, err::kFileNotFound));
  // Directories are refused here, before unlink is tried.
  if (rp.is_directory) return void(Fail(ctx, err::kAccessDenied));
  // Removes the name; handles that are already open keep the file's contents until they are
  // closed.
  if (::unlink(rp.host.c_str()) != 0) return void(Fail(ctx, ErrorFromErrno(errno)));
  SetLastError(err::kSuccess);
  rex::Return(ctx, 1);
}

PPC_FUNC(FindFirstFileA) {
  rex::Args a(ctx, base);
  uint32_t name_ptr = a.u32(1);
  uint32_t data_ptr = a.u32(2);
  auto* fsys = rex::GetService<FileSystem>();
  std::string path;
  if (!ReadPath(ctx, base, name_ptr, path)) return rex::Return(ctx, kInvalidHandleValue);
  if (!fsys) return void(Fail(ctx, err::kPathNotFound, kInvalidHandleValue));
  if (!rex::checked::CanWrite(base, data_ptr, sizeof(X_WIN32_FIND_DATAA)))
    return void(Fail(ctx, err::kNoAccess, kInvalidHandleValue));
  // Splits after the last separator or the device's colon: "save:*.dat" gives the folder "save:"
  // and the pattern "*.dat". A pattern with no separator searches "game:".
  size_t cut = path.find_last_of("\\/:");
  std::string pattern = cut == std::string::npos ? path : path.substr(cut + 1);
  ResolvedPath rp;
  if (pattern.find_first_of("*?") != std::string::npos) {
    std::string dir = cut == std::string::npos ? std::string("game:") : path.substr(0, cut + 1);
    if (uint32_t e = fsys->Resolve(dir, rp)) return void(Fail(ctx, e, kInvalidHandleValue));
    std::string best;
    std::error_code ec;
    if (rp.is_directory) {
      for (auto it = fs::directory_iterator(rp.host, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (rp.atomic_writes && IsTemporaryName(name)) continue;  // a write in progress, or a crash's
        // Keeps the smallest matching name in byte order, so the answer does not depend on the
        // order in which the host lists the folder.
        if (WildMatch(pattern, name) && (best.empty() || name < best)) best = name;
      }
    }
    if (best.empty()) return void(Fail(ctx, err::kFileNotFound, kInvalidHandleValue));
    FillFindData(base, data_ptr, rp.host / best, best, rp.read_only);
  } else {
    if (uint32_t e = fsys->Resolve(path, rp)) return void(Fail(ctx, e, kInvalidHandleValue));
    if (!rp.exists) return void(Fail(ctx, err::kFileNotFound, kInvalidHandleValue));
    // Takes the name from the resolved host path, so the title gets the file's spelling there and
    // not its own.
    FillFindData(base, data_ptr, rp.host, rp.host.filename().string(), rp.read_only);
  }
  SetLastError(err::kSuccess);
  // The new find object is given neither the pattern nor the folder: the handle says that the
  // search succeeded and carries no place in it.
  rex::Return(ctx, rex::kernel::Handles().Add(std::make_shared<FindObject>()));
}

PPC_FUNC(GetFileAttributesA) {
  rex::Args a(ctx, base);
  uint32_t name_ptr = a.u32(1);
  auto* fsys = rex::GetService<FileSystem>();
  std::string path;
  if (!ReadPath(ctx, base, name_ptr, path)) return rex::Return(ctx, kInvalidHandleValue);
  ResolvedPath rp;
  if (!fsys) return void(Fail(ctx, err::kPathNotFound, kInvalidHandleValue));
  if (uint32_t e = fsys->Resolve(path, rp)) return void(Fail(ctx, e, kInvalidHandleValue));
  // The path can resolve without error and still name nothing, so existence is tested apart from
  // Resolve's result.
  if (!rp.exists) return void(Fail(ctx, err::kFileNotFound, kInvalidHandleValue));
  uint32_t attrs = (rp.is_directory ? kAttrDirectory : 0) | (rp.read_only ? kAttrReadOnly : 0);
  SetLastError(err::kSuccess);
  rex::Return(ctx, attrs ? attrs : kAttrNormal);
}

// The console's file cache has nothing to report on the host.
PPC_FUNC(SdkFileCacheStatus) { rex::Return(ctx, 0); }

PPC_FUNC(GetLastError) { rex::Return(ctx, GetLastErrorValue()); }
