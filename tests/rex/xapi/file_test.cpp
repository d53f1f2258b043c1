// The Win32-style file calls: access rules, dispositions, synchronous and overlapped transfers.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "rex/xapi/records.h"
#include "tests/rex/xapi/xapi_fixture.h"

// Exercises the file calls a title makes, from opening by device path to transfer, seek, search
// and delete, and compares what they did with the host files under the fixture's root. Open
// returns a guest handle or kInvalidHandleValue, and LastError then tells why, so it has to be
// read before another call can change it. Synchronous transfers use the handle's own position,
// while overlapped ones take their offset from a guest record and are finished through
// GetOverlappedResult. Many tests run a table of cases, with SCOPED_TRACE naming the one that
// failed.
PPC_EXTERN_FUNC(CreateFileA);
PPC_EXTERN_FUNC(ReadFile);
PPC_EXTERN_FUNC(WriteFile);
PPC_EXTERN_FUNC(GetOverlappedResult);
PPC_EXTERN_FUNC(SetFilePointer);
PPC_EXTERN_FUNC(GetFileSize);
PPC_EXTERN_FUNC(SetEndOfFile);
PPC_EXTERN_FUNC(FlushFileBuffers);
PPC_EXTERN_FUNC(DeleteFileA);
PPC_EXTERN_FUNC(FindFirstFileA);
PPC_EXTERN_FUNC(GetFileAttributesA);
PPC_EXTERN_FUNC(GetLocalTime);
PPC_EXTERN_FUNC(lstrcmpiA);

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
namespace err = rex::xapi::err;
using rex::xapi::kInvalidHandleValue;

constexpr uint32_t kRead = 0x80000000, kWrite = 0x40000000;
constexpr uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4;
// The Win32 flags for overlapped (0x40000000) and unbuffered (0x20000000) access. The first has
// the same bit as kWrite, but it goes in the flags argument, not the access one.
constexpr uint32_t kOverlappedNoBuffering = 0x60000000;

class FileTest : public XapiTest {
 protected:
  // Share mode 3 lets others read and write the file meanwhile. The default flags, 0x80, are the
  // normal attribute without the overlapped bit, so such a handle is synchronous.
  uint32_t Open(const std::string& path, uint32_t access, uint32_t disposition, uint32_t flags = 0x80) {
    return env.Call(CreateFileA, Str(path), access, 3u, 0u, disposition, flags, 0u);
  }
  // Expects the handle to be open, so closing one twice fails the test.
  void Close(uint32_t h) { EXPECT_TRUE(rex::kernel::Handles().Close(h)); }
};

TEST_F(FileTest, ReadOnlyGameDeviceRefusesEveryWrite) {
  WriteHostFile(root / "game/keep.bin", "original");
  struct Case {
    const char* path;
    uint32_t access, disposition;
  };
  // The first two cases ask for write access. The other three ask only to read, but their
  // dispositions could truncate or create a file, which counts as a write too. "d:" reaches the
  // same folder as "game:", which is why game/new.bin is checked afterwards.
  const Case cases[] = {
      {"game:\\keep.bin", kWrite, kOpenExisting}, {"game:\\keep.bin", kRead | kWrite, kOpenAlways},
      {"game:\\keep.bin", kRead, kCreateAlways},  {"d:\\new.bin", kRead, kCreateNew},
      {"d:\\new.bin", kRead, kOpenAlways},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Open(c.path, c.access, c.disposition), kInvalidHandleValue);
    EXPECT_EQ(LastError(), err::kAccessDenied);
  }
  EXPECT_EQ(uint32_t(env.Call(DeleteFileA, Str("game:\\keep.bin"))), 0u);
  EXPECT_EQ(LastError(), err::kAccessDenied);
  EXPECT_EQ(ReadHostFile(root / "game/keep.bin"), "original");
  EXPECT_FALSE(fs::exists(root / "game/new.bin"));

  uint32_t h = Open("GAME:\\KEEP.BIN", kRead, kOpenExisting);
  ASSERT_NE(h, kInvalidHandleValue);
  uint32_t buf = Alloc(16);
  // The open succeeded, so this refusal comes from the write call itself.
  EXPECT_EQ(uint32_t(env.Call(WriteFile, h, buf, 4u, 0u, 0u)), 0u);
  EXPECT_EQ(LastError(), err::kAccessDenied);
  Close(h);
}

TEST_F(FileTest, CreationDispositions) {
  WriteHostFile(root / "cache/old.bin", "old contents");
  EXPECT_EQ(Open("cache:\\old.bin", kWrite, kCreateNew), kInvalidHandleValue);
  EXPECT_EQ(LastError(), err::kAlreadyExists);
  EXPECT_EQ(Open("cache:\\absent.bin", kRead, kOpenExisting), kInvalidHandleValue);
  EXPECT_EQ(LastError(), err::kFileNotFound);

  uint32_t h = Open("cache:\\OLD.BIN", kRead | kWrite, kOpenAlways);
  ASSERT_NE(h, kInvalidHandleValue);
  // Open-always sets this error even though it succeeds. The handle tells success from failure,
  // and the error only tells an old file from a new one.
  EXPECT_EQ(LastError(), err::kAlreadyExists);  // opened, not created
  EXPECT_EQ(uint32_t(env.Call(GetFileSize, h, 0u)), 12u);
  Close(h);

  h = Open("cache:\\old.bin", kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_EQ(uint32_t(env.Call(GetFileSize, h, 0u)), 0u);
  Close(h);
  EXPECT_EQ(ReadHostFile(root / "cache/old.bin"), "");

  h = Open("cache:\\fresh.bin", kWrite, kOpenAlways);
  ASSERT_NE(h, kInvalidHandleValue);
  // A newly created file leaves the last error at zero, the counterpart of kAlreadyExists above.
  EXPECT_EQ(LastError(), 0u);
  Close(h);
  EXPECT_TRUE(fs::exists(root / "cache/fresh.bin"));
}

// A named pipe would block the open (or feed the title from another program); it is refused on
// every kind of device, for reading and for writing.
TEST_F(FileTest, NamedPipesInsideARootAreRefused) {
  fs->SetRoot("save", root / "save", false, true);
  for (const char* dir : {"game", "cache", "save"}) {
    fs::create_directories(root / dir);
    ASSERT_EQ(::mkfifo((root / dir / "pipe").c_str(), 0644), 0) << dir;
  }
  struct Case {
    const char* path;
    uint32_t access, disposition;
  };
  // "PIPE" in capitals has to find the same pipe, so the refusal can't depend on the spelling.
  // Create-always is included because it replaces a file without needing its old contents.
  const Case cases[] = {
      {"game:\\pipe", kRead, kOpenExisting},   {"cache:\\pipe", kRead, kOpenExisting},
      {"cache:\\pipe", kWrite, kOpenExisting}, {"cache:\\PIPE", kRead | kWrite, kOpenAlways},
      {"save:\\pipe", kRead, kOpenExisting},   {"save:\\pipe", kWrite, kOpenExisting},
      {"save:\\pipe", kWrite, kCreateAlways},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Open(c.path, c.access, c.disposition), kInvalidHandleValue);
    EXPECT_EQ(LastError(), err::kAccessDenied);
  }
  EXPECT_TRUE(fs::is_fifo(root / "save/pipe"));  // not replaced by a save either
}

// A second name of a file can lead outside the root (the link is made elsewhere): writing
// through one is refused on the writable devices; reading the read-only game data is not.
TEST_F(FileTest, WritingThroughAHardLinkIsRefused) {
  fs->SetRoot("save", root / "save", false, true);
  fs::create_directories(root / "save");
  fs::create_directories(root / "cache");
  // A hard link needs both names on one file system, so the "outside" file sits under root as
  // well, next to the device folders and in none of them.
  const fs::path outside = root / "outside/secret";
  WriteHostFile(outside, "outside");
  for (const char* dir : {"game", "cache", "save"})
    ASSERT_EQ(::link(outside.c_str(), (root / dir / "linked").c_str()), 0) << dir;
  struct Case {
    const char* path;
    uint32_t access, disposition;
  };
  const Case refused[] = {
      {"cache:\\linked", kWrite, kOpenExisting}, {"cache:\\linked", kRead | kWrite, kOpenAlways},
      {"cache:\\linked", kWrite, kCreateAlways},  // would truncate the file outside
      {"save:\\linked", kWrite, kOpenExisting},  {"save:\\linked", kWrite, kCreateAlways},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Open(c.path, c.access, c.disposition), kInvalidHandleValue);
    EXPECT_EQ(LastError(), err::kAccessDenied);
  }
  // The contents must be intact after the create-always cases too, so the refusal has to come
  // before any truncation.
  EXPECT_EQ(ReadHostFile(outside), "outside");
  // The link in the cache opens for reading as well, so on that device it is write access that
  // gets refused.
  for (const char* path : {"game:\\linked", "cache:\\linked"}) {
    uint32_t h = Open(path, kRead, kOpenExisting);
    EXPECT_NE(h, kInvalidHandleValue) << path;
    if (h != kInvalidHandleValue) Close(h);
  }
}

TEST_F(FileTest, SynchronousTransfersMoveThePosition) {
  uint32_t h = Open("cache:\\s.bin", kRead | kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalidHandleValue);
  uint32_t buf = Alloc(64), done = Alloc(4);
  std::memcpy(rex::GuestHost(base, buf), "hello world", 11);
  EXPECT_EQ(uint32_t(env.Call(WriteFile, h, buf, 11u, done, 0u)), 1u);
  EXPECT_EQ(env.Read32(done), 11u);
  // The write left the position at 11. The last argument picks where the distance counts from: 0
  // is the start, 1 the current position and 2 the end.
  EXPECT_EQ(uint32_t(env.Call(SetFilePointer, h, 6u, 0u, 0u)), 6u);
  // Only 5 of the 16 bytes asked for remain after position 6. A short read is still a success, and
  // the count tells how much arrived.
  EXPECT_EQ(uint32_t(env.Call(ReadFile, h, buf + 32, 16u, done, 0u)), 1u);
  EXPECT_EQ(env.Read32(done), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rex::GuestHost(base, buf + 32)), 5), "world");
  // At the end a synchronous read succeeds with nothing.
  EXPECT_EQ(uint32_t(env.Call(ReadFile, h, buf + 32, 16u, done, 0u)), 1u);
  EXPECT_EQ(env.Read32(done), 0u);

  EXPECT_EQ(uint32_t(env.Call(SetFilePointer, h, 5u, 0u, 0u)), 5u);
  // Cuts the file at the current position, so the seek to 5 has to come first.
  EXPECT_EQ(uint32_t(env.Call(SetEndOfFile, h)), 1u);
  EXPECT_EQ(uint32_t(env.Call(FlushFileBuffers, h)), 1u);
  EXPECT_EQ(uint32_t(env.Call(GetFileSize, h, 0u)), 5u);

  // From the end, a negative seek, and a 64-bit distance.
  uint32_t high = Alloc(4);
  // Two back from the end of the 5-byte file is 3. Ten back from there would be -7, which is
  // refused with kNegativeSeek.
  EXPECT_EQ(uint32_t(env.Call(SetFilePointer, h, uint32_t(-2), 0u, 2u)), 3u);
  EXPECT_EQ(uint32_t(env.Call(SetFilePointer, h, uint32_t(-10), 0u, 1u)), kInvalidHandleValue);
  EXPECT_EQ(LastError(), err::kNegativeSeek);
  // The high word makes the distance 0x100000010, just over 4 GiB. The call returns the low half
  // and writes the high half back. Seeking that far doesn't lengthen the file, which still holds
  // "hello" at the end.
  env.Write32(high, 1);
  EXPECT_EQ(uint32_t(env.Call(SetFilePointer, h, 0x10u, high, 0u)), 0x10u);
  EXPECT_EQ(env.Read32(high), 1u);
  Close(h);
  EXPECT_EQ(ReadHostFile(root / "cache/s.bin"), "hello");
}

// Large writes skip the page cache through an aligned buffer: every byte lands where it was
// written, whatever the alignment of the guest's buffer and of the file position, over bytes
// already there, and whether or not the folder's file system takes direct I/O.
TEST_F(FileTest, LargeWritesLandWholeAtAnyAlignment) {
  constexpr uint32_t kBig = (3u << 20) + 1234;
  // The space past kBig + 4096 is scratch: 4 bytes for "tail" and 12 for the read back. It starts
  // beyond the largest shifted source, so neither overwrites the pattern.
  uint32_t buf = env.heap().Alloc(kBig + 4096 + 16, false, 4096), done = Alloc(4);
  ASSERT_NE(buf, 0u);
  std::vector<fs::path> folders{root / "disk"};
  // /dev/shm is normally a memory file system, which may treat direct I/O differently from the
  // disk. The root's own folder name keeps separate runs apart there.
  if (fs::is_directory("/dev/shm")) folders.push_back(fs::path("/dev/shm") / root.filename());
  for (const fs::path& folder : folders) {
    // The devices' folders on that file system.
    fs::create_directories(folder);
    auto fsys = InstallFolderFileSystem(folder, false);
    // The guard runs on an early return from an ASSERT too, so the folder outside root is removed
    // either way. It is declared after fsys and so destroyed before it.
    struct Remove {
      fs::path p;
      ~Remove() { fs::remove_all(p); }
    } remove{folder};
    struct Case {
      uint32_t position, buffer_offset, size;
    };
    // The cases shift the buffer alone, the position alone, then both at once with an odd length.
    // The fourth is aligned throughout, and the last ends one byte short of a 4096-byte block.
    for (auto [position, buffer_offset, size] : {Case{0, 0, kBig},
                                                 {0, 5, kBig},
                                                 {100, 0, kBig},
                                                 {4096, 4096, 1u << 20},
                                                 {777, 3, (2u << 20) - 1},
                                                 {0, 0, 4095 + (1u << 20)}}) {
      SCOPED_TRACE(folder.string() + ": position " + std::to_string(position) + ", buffer +" +
                   std::to_string(buffer_offset) + ", " + std::to_string(size) + " bytes");
      std::string want(position, 'x');
      uint32_t src = buf + buffer_offset;
      // The multiplication wraps in 32 bits and gives neighbouring 4096-byte blocks different
      // bytes, so a block that lands one place off is caught.
      for (uint32_t i = 0; i < size; ++i) rex::GuestHost(base, src)[i] = uint8_t(i * 2654435761u >> 13);
      want.append(reinterpret_cast<const char*>(rex::GuestHost(base, src)), size);
      want += "tail";
      // The file already has its final length and is full of 'x', so damage before the write's
      // start shows up, and so does a write that lengthens the file.
      WriteHostFile(folder / "cache/big.bin", std::string(want.size(), 'x'));
      uint32_t h = Open("cache:\\big.bin", kRead | kWrite, kOpenExisting);
      ASSERT_NE(h, kInvalidHandleValue);
      EXPECT_EQ(uint32_t(env.Call(SetFilePointer, h, position, 0u, 0u)), position);
      EXPECT_EQ(uint32_t(env.Call(WriteFile, h, src, size, done, 0u)), 1u);
      EXPECT_EQ(env.Read32(done), size);
      // The file position moved on, and a read through the handle sees the bytes.
      EXPECT_EQ(uint32_t(env.Call(SetFilePointer, h, 0u, 0u, 1u)), position + size);
      std::memcpy(rex::GuestHost(base, buf + kBig + 4096), "tail", 4);
      // A small write straight after the large one must continue at the byte where that one ended,
      // even off a block boundary.
      EXPECT_EQ(uint32_t(env.Call(WriteFile, h, buf + kBig + 4096, 4u, done, 0u)), 1u);
      EXPECT_EQ(uint32_t(env.Call(SetFilePointer, h, position + size - 8, 0u, 0u)), position + size - 8);
      // The 12 bytes are the last 8 of the large write and the 4 of "tail", so the read crosses
      // the seam between the two.
      EXPECT_EQ(uint32_t(env.Call(ReadFile, h, buf + kBig + 4096 + 4, 12u, done, 0u)), 1u);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(rex::GuestHost(base, buf + kBig + 4096 + 4)), 12),
                want.substr(position + size - 8));
      Close(h);
      // EXPECT_TRUE on the comparison keeps a mismatch from printing megabytes of text.
      EXPECT_TRUE(ReadHostFile(folder / "cache/big.bin") == want);
    }
  }
}

// Past the end of the file a large write leaves its blocks of zeros out, as the save file's
// mostly empty image has them, and the file still reads back as written: zeros over bytes that
// were there land, a gap before the write reads as zeros, and the size covers zeros at the end.
TEST_F(FileTest, ALargeWritePastTheEndLeavesOutItsBlocksOfZeros) {
  // Not a multiple of 4096: 1559 whole blocks leave 3846 bytes, so the last block is partial.
  constexpr uint32_t kSave = 6389510;
  uint32_t buf = env.heap().Alloc(kSave, false, 4096), done = Alloc(4);
  ASSERT_NE(buf, 0u);
  struct Mark {
    // Counted from the start of the write's buffer, not of the file.
    uint32_t at, size;
  };
  struct Case {
    const char* name;
    uint32_t existing, position, size;
    std::vector<Mark> marks;   // the write's bytes that are not zero
    uint32_t on_disk_at_most;  // bytes the file takes on the disk
  };
  // Most cases may take 256 KiB on disk for 2 to 6 MB of file, which fails if the zeros are really
  // written. In the gap case the mark at 8191 covers two bytes on either side of a 4096-byte
  // boundary in the buffer. The last case must keep its 3 MiB of old bytes, with 512 KiB to spare.
  const Case cases[] = {
      {"the save's image into a new file", 0, 0, kSave, {{0, 16384}}, 1u << 18},
      {"zeros into a new file", 0, 0, kSave, {}, 1u << 18},
      {"a last byte in a part block", 0, 0, kSave, {{kSave - 1, 1}}, 1u << 18},
      {"bytes here and there", 0, 0, kSave, {{5000, 3}, {1u << 20, 4096}, {(3u << 20) + 17, 9000}}, 1u << 18},
      {"a write past a gap", 1000, 70005, 2u << 20, {{8191, 2}}, 1u << 18},
      // The old bytes are all written over; 2 MiB of zeros past them are left out.
      {"zeros over the end of old bytes", 3u << 20, (1u << 20) + 100, 4u << 20, {{10, 10}}, (3u << 20) + (1u << 19)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t* src = rex::GuestHost(base, buf);
    std::memset(src, 0, c.size);
    for (const Mark& m : c.marks) {
      // The values run from 1 to 251, so a marked byte is never zero and its block can't be taken
      // for an empty one.
      for (uint32_t i = 0; i < m.size; ++i) src[m.at + i] = uint8_t(1 + (m.at + i) % 251);
    }
    std::string want(c.existing, 'x');
    // Grows only when the write passes the old end. The zeros from resize also stand for the gap:
    // with 1000 old bytes and a write at 70005, bytes 1000 to 70004 must read as zero.
    if (want.size() < c.position + c.size) want.resize(c.position + c.size, '\0');
    std::memcpy(want.data() + c.position, src, c.size);
    fs::path host = root / "cache/save.bin";
    fs::remove(host);
    if (c.existing) WriteHostFile(host, std::string(c.existing, 'x'));
    uint32_t h = Open("cache:\\save.bin", kRead | kWrite, c.existing ? kOpenExisting : kCreateAlways);
    ASSERT_NE(h, kInvalidHandleValue);
    EXPECT_EQ(uint32_t(env.Call(SetFilePointer, h, c.position, 0u, 0u)), c.position);
    EXPECT_EQ(uint32_t(env.Call(WriteFile, h, buf, c.size, done, 0u)), 1u);
    EXPECT_EQ(env.Read32(done), c.size);
    EXPECT_EQ(uint32_t(env.Call(GetFileSize, h, 0u)), uint32_t(want.size()));
    // A file system may put off allocating blocks until data goes to the disk, so the flush comes
    // before the block count is taken.
    EXPECT_EQ(uint32_t(env.Call(FlushFileBuffers, h)), 1u);
    Close(h);
    EXPECT_TRUE(ReadHostFile(host) == want);
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes whatever the file system's own block size is.
    EXPECT_LE(uint64_t(st.st_blocks) * 512, c.on_disk_at_most);
  }
}

// Reads of whole 2048-byte sectors as the middleware's file jobs make them.
TEST_F(FileTest, OverlappedSectorReadsReachTheEndOfFile) {
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  WriteHostFile(root / "game/stream.bin", data);
  uint32_t h = Open("game:\\stream.bin", kRead, kOpenExisting, 0xE0000000);
  ASSERT_NE(h, kInvalidHandleValue);
  auto event = std::make_shared<rex::kernel::Event>(true, true);
  uint32_t ev = rex::kernel::Handles().Add(event);
  uint32_t ov = Alloc(sizeof(rex::xapi::X_OVERLAPPED)), buf = kBuffer, got = Alloc(4);
  auto& rec = rex::GuestRef<rex::xapi::X_OVERLAPPED>(base, ov);
  rec.event = ev;

  struct Step {
    uint32_t offset, expect_bytes;
    bool ok;
  };
  // The file has 5000 bytes, so the sector at 4096 yields 904. The one at 6144 starts past the end
  // and fails with kHandleEof, unlike a synchronous read at the end, which succeeds with nothing.
  const Step steps[] = {{0, 2048, true}, {2048, 2048, true}, {4096, 904, true}, {6144, 0, false}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.offset);
    rec.offset = s.offset;
    rec.offset_high = 0;
    // Zero with kIoPending means the transfer was accepted. Even the read past the end starts this
    // way, and its failure shows only in GetOverlappedResult.
    EXPECT_EQ(uint32_t(env.Call(ReadFile, h, buf + s.offset, 2048u, 0u, ov)), 0u);
    EXPECT_EQ(LastError(), err::kIoPending);
    EXPECT_EQ(uint32_t(env.Call(GetOverlappedResult, h, ov, got, 1u)), s.ok ? 1u : 0u);
    EXPECT_TRUE(event->Wait(1000));
    EXPECT_EQ(env.Read32(got), s.expect_bytes);
    if (!s.ok) {
      EXPECT_EQ(LastError(), err::kHandleEof);
    }
  }
  // Each step reads to buf plus its own offset, so the pieces join into one copy of the file.
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, buf), data.data(), data.size()), 0);
  Close(h);
  rex::kernel::Handles().Close(ev);
}

// A file told to fail from a byte on: a read that ends before it moves its bytes, one that
// touches it moves none and fails with the data error, overlapped or not; writes and other
// files are left alone.
TEST_F(FileTest, ReadsTouchingAFailingRangeFailWithADataError) {
  WriteHostFile(root / "game/disc.bin", std::string(6144, 'd'));
  WriteHostFile(root / "game/other.bin", std::string(6144, 'o'));
  fs->FailReadsFrom(root / "game/disc.bin", 4096);
  uint32_t h = Open("game:\\disc.bin", kRead, kOpenExisting, 0xE0000000);
  uint32_t other = Open("game:\\other.bin", kRead, kOpenExisting, 0xE0000000);
  ASSERT_NE(h, kInvalidHandleValue);
  ASSERT_NE(other, kInvalidHandleValue);
  auto event = std::make_shared<rex::kernel::Event>(true, true);
  uint32_t ev = rex::kernel::Handles().Add(event);
  uint32_t ov = Alloc(sizeof(rex::xapi::X_OVERLAPPED)), got = Alloc(4);
  auto& rec = rex::GuestRef<rex::xapi::X_OVERLAPPED>(base, ov);
  rec.event = ev;
  // Bytes from 4096 on fail. 2048 bytes at 2048 end just before that and succeed, while one byte
  // more touches it and must report 0 bytes, not the 2048 readable ones. The other file reads the
  // same offsets normally.
  struct Case {
    uint32_t handle, offset, bytes;
    bool ok;
  } cases[] = {{h, 2048, 2048, true}, {h, 2048, 2049, false}, {h, 4096, 2048, false}, {other, 4096, 2048, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.bytes));
    rec.offset = c.offset;
    rec.offset_high = 0;
    env.Call(ReadFile, c.handle, kBuffer, c.bytes, 0u, ov);
    EXPECT_EQ(uint32_t(env.Call(GetOverlappedResult, c.handle, ov, got, 1u)), c.ok ? 1u : 0u);
    EXPECT_EQ(env.Read32(got), c.ok ? c.bytes : 0u);
    if (!c.ok) {
      EXPECT_EQ(LastError(), err::kCrc);
    }
  }
  Close(h);
  Close(other);
  rex::kernel::Handles().Close(ev);

  uint32_t sync = Open("game:\\disc.bin", kRead, kOpenExisting);
  uint32_t done = Alloc(4);
  EXPECT_EQ(uint32_t(env.Call(ReadFile, sync, kBuffer, 4096u, done, 0u)), 1u);
  EXPECT_EQ(env.Read32(done), 4096u);
  // The good read moved the position to 4096, so this one starts inside the failing range. The
  // count must be written back as 0, since done still holds 4096.
  EXPECT_EQ(uint32_t(env.Call(ReadFile, sync, kBuffer, 16u, done, 0u)), 0u);
  EXPECT_EQ(LastError(), err::kCrc);
  EXPECT_EQ(env.Read32(done), 0u);
  Close(sync);
}

TEST_F(FileTest, OverlappedWorkRunsInTheBackground) {
  WriteHostFile(root / "cache/bg.bin", std::string(4096, 'x'));
  uint32_t h = Open("cache:\\bg.bin", kRead | kWrite, kOpenExisting, kOverlappedNoBuffering);
  ASSERT_NE(h, kInvalidHandleValue);
  uint32_t ov = Alloc(sizeof(rex::xapi::X_OVERLAPPED)), got = Alloc(4);
  // Hold the worker so the transfer is still pending when the title asks.
  std::promise<void> release;
  // A shared_future can be copied into the posted lambda, which a plain future can't.
  auto held = release.get_future().share();
  fs->io().Post([held] { held.wait(); });
  std::memset(rex::GuestHost(base, kBuffer), 'y', 2048);
  EXPECT_EQ(uint32_t(env.Call(WriteFile, h, kBuffer, 2048u, 0u, ov)), 0u);
  EXPECT_EQ(LastError(), err::kIoPending);
  // The last argument, 0, asks without waiting, so a pending transfer gives kIoIncomplete.
  EXPECT_EQ(uint32_t(env.Call(GetOverlappedResult, h, ov, got, 0u)), 0u);
  EXPECT_EQ(LastError(), err::kIoIncomplete);
  // This must come before the waiting call below, which would otherwise block forever on the held
  // worker.
  release.set_value();
  EXPECT_EQ(uint32_t(env.Call(GetOverlappedResult, h, ov, got, 1u)), 1u);
  EXPECT_EQ(env.Read32(got), 2048u);
  Close(h);
  EXPECT_EQ(ReadHostFile(root / "cache/bg.bin"), std::string(2048, 'y') + std::string(2048, 'x'));
}

TEST_F(FileTest, FindAndAttributes) {
  WriteHostFile(root / "game/Movies/Intro.WMV", std::string(3000, 'm'));
  uint32_t data = Alloc(sizeof(rex::xapi::X_WIN32_FIND_DATAA));
  // A view onto the guest record, so it shows the result of each later search without being
  // fetched again.
  auto& fd = rex::GuestRef<rex::xapi::X_WIN32_FIND_DATAA>(base, data);
  uint32_t h = env.Call(FindFirstFileA, Str("game:\\movies\\intro.wmv"), data);
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_EQ(uint32_t(fd.size_low), 3000u);
  EXPECT_EQ(uint32_t(fd.size_high), 0u);
  // Lookup ignores case, but the name reported is the host's own spelling.
  EXPECT_STREQ(fd.file_name, "Intro.WMV");
  Close(h);
  h = env.Call(FindFirstFileA, Str("game:\\MOVIES\\*.wmv"), data);
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_STREQ(fd.file_name, "Intro.WMV");
  Close(h);
  EXPECT_EQ(uint32_t(env.Call(FindFirstFileA, Str("game:\\movies\\none.wmv"), data)), kInvalidHandleValue);
  EXPECT_EQ(LastError(), err::kFileNotFound);

  EXPECT_EQ(uint32_t(env.Call(GetFileAttributesA, Str("game:\\Movies"))), 0x11u);  // directory, read-only
  WriteHostFile(root / "cache/c.bin", "c");
  EXPECT_EQ(uint32_t(env.Call(GetFileAttributesA, Str("cache:\\c.bin"))), 0x80u);
  // The failure value for attributes is the same all-ones number as the invalid handle.
  EXPECT_EQ(uint32_t(env.Call(GetFileAttributesA, Str("cache:\\none"))), kInvalidHandleValue);
  EXPECT_EQ(LastError(), err::kFileNotFound);
  EXPECT_EQ(uint32_t(env.Call(DeleteFileA, Str("cache:\\C.BIN"))), 1u);
  EXPECT_FALSE(fs::exists(root / "cache/c.bin"));
  EXPECT_EQ(uint32_t(env.Call(DeleteFileA, Str("cache:\\c.bin"))), 0u);
  EXPECT_EQ(LastError(), err::kFileNotFound);
}

TEST_F(FileTest, LocalTimeAndCaseInsensitiveCompare) {
  uint32_t st = Alloc(sizeof(rex::xapi::X_SYSTEMTIME));
  env.Call(GetLocalTime, st);
  auto& t = rex::GuestRef<rex::xapi::X_SYSTEMTIME>(base, st);
  // The clock can't be fixed here, so only ranges are checked, and the host's date has to be set
  // sensibly.
  EXPECT_GE(uint16_t(t.year), 2024);
  EXPECT_GE(uint16_t(t.month), 1);
  EXPECT_LE(uint16_t(t.month), 12);
  EXPECT_LE(uint16_t(t.hour), 23);

  struct Case {
    const char *a, *b;
    int sign;
  };
  const Case cases[] = {{"Save:\\Data", "save:\\DATA", 0}, {"abc", "abd", -1}, {"abc", "ab", 1}, {"", "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    int32_t r = env.Call(lstrcmpiA, Str(c.a), Str(c.b));
    // Only the sign of the result matters, so it is reduced to -1, 0 or 1. "abc" against "ab"
    // gives 1, as the longer string sorts after its own prefix.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

}  // namespace
}  // namespace quarn::test
