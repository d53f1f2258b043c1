// Save packages: create, write through the package's device, close, enumerate, reopen; a
// save whose commit fails keeps the previous one whole.
#include "rex/xapi/records.h"
#include "tests/rex/xapi/xapi_fixture.h"

// Runs save packages through their life: a content record in guest memory names the package,
// Create mounts it as the "save:" device, file calls read and write game.sav through that device,
// and ClosePackage unmounts it and reports whether the save was committed. File data becomes
// visible when its own handle closes, by way of a temporary file and a rename, and several tests
// step into that gap. Host paths under root / "user" are inspected directly where the guest calls
// would hide what is on disk.
PPC_EXTERN_FUNC(CreateFileA);
PPC_EXTERN_FUNC(ReadFile);
PPC_EXTERN_FUNC(WriteFile);
PPC_EXTERN_FUNC(XContentCreate);
PPC_EXTERN_FUNC(XContentClose);
PPC_EXTERN_FUNC(XContentCreateEnumerator);
PPC_EXTERN_FUNC(XEnumerate);
PPC_EXTERN_FUNC(XContentSetThumbnail);
PPC_EXTERN_FUNC(XContentGetDeviceState);
PPC_EXTERN_FUNC(XContentCalculateSize);
PPC_EXTERN_FUNC(FindFirstFileA);

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
namespace err = rex::xapi::err;
using rex::xapi::ContentManager;
using rex::xapi::X_XCONTENT_DATA;

constexpr uint32_t kSaveType = 1;

class ContentTest : public XapiTest {
 protected:
  void SetUp() override {
    XapiTest::SetUp();
    record = Alloc(sizeof(X_XCONTENT_DATA));
    SetRecord("SaveData", u"Quarn save");
    root_name = Str("save");
  }
  // Clearing the whole record first ends both strings with zeros, as neither copy writes a
  // terminator. A file name of 42 bytes or more fills its field and has none. The display name
  // isn't cut, so callers must keep it within its array.
  void SetRecord(const std::string& file, const std::u16string& display) {
    auto& r = rex::GuestRef<X_XCONTENT_DATA>(base, record);
    std::memset(&r, 0, sizeof r);
    r.device_id = ContentManager::kDeviceId;
    r.content_type = kSaveType;
    for (size_t i = 0; i < display.size(); ++i) r.display_name[i] = uint16_t(display[i]);
    std::memcpy(r.file_name, file.data(), std::min<size_t>(file.size(), 42));
  }
  // The last argument is zero, meaning no asynchronous-call record, so the outcome is the return
  // value itself.
  uint32_t Create(uint32_t flags, uint32_t* disposition = nullptr) {
    uint32_t d = Alloc(4);
    uint32_t r = env.Call(XContentCreate, 0u, root_name, record, flags, d, 0u, 0u);
    if (disposition) *disposition = env.Read32(d);
    return r;
  }
  uint32_t ClosePackage() { return env.Call(XContentClose, root_name, 0u); }
  // Writes (or reads back) the package file through the "save:" device.
  bool WriteSave(const std::string& contents) {
    // Write access with disposition 2, create always, so an existing game.sav is replaced whole
    // and not patched in place.
    uint32_t h = env.Call(CreateFileA, Str("save:\\game.sav"), 0x40000000u, 0u, 0u, 2u, 0x80u, 0u);
    if (h == rex::xapi::kInvalidHandleValue) return false;
    std::memcpy(rex::GuestHost(base, kBuffer), contents.data(), contents.size());
    // Success here means only that WriteFile took the bytes. The new contents replace the old ones
    // when the handle closes, and a failure at that point doesn't change the returned value.
    bool ok = uint32_t(env.Call(WriteFile, h, kBuffer, uint32_t(contents.size()), 0u, 0u)) == 1;
    rex::kernel::Handles().Close(h);
    return ok;
  }
  std::string ReadSave(uint32_t size) {
    // The name is in capitals although WriteSave uses small letters, so each read back also
    // depends on lookup that ignores case.
    uint32_t h = env.Call(CreateFileA, Str("save:\\GAME.SAV"), 0x80000000u, 0u, 0u, 3u, 0x80u, 0u);
    if (h == rex::xapi::kInvalidHandleValue) return "<no file>";
    uint32_t got = Alloc(4);
    env.Call(ReadFile, h, kBuffer, size, got, 0u);
    rex::kernel::Handles().Close(h);
    // The length is the count ReadFile reported, not the size asked for: ReadSave(64) on a
    // ten-byte save returns ten characters.
    return std::string(reinterpret_cast<char*>(rex::GuestHost(base, kBuffer)), env.Read32(got));
  }
  // Names are appended, so a caller that reuses its vector keeps the earlier ones.
  uint32_t Enumerate(std::vector<std::string>& names) {
    uint32_t handle_ptr = Alloc(4), size_ptr = Alloc(4), count = Alloc(4);
    uint32_t r =
        env.Call(XContentCreateEnumerator, 0u, ContentManager::kDeviceId, kSaveType, 0u, 10u, size_ptr, handle_ptr);
    if (r) return r;
    // Ten items were asked for at 308 bytes a record, which makes 3080. The loop below steps
    // through the list with the same 308.
    EXPECT_EQ(env.Read32(size_ptr), 3080u);
    uint32_t list = Alloc(3080);
    r = env.Call(XEnumerate, env.Read32(handle_ptr), list, 3080u, count, 0u);
    for (uint32_t i = 0; i < env.Read32(count); ++i) {
      auto& d = rex::GuestRef<X_XCONTENT_DATA>(base, list + i * 308);
      // strnlen stops at 42 because a name that fills the field has no terminator.
      names.emplace_back(d.file_name, strnlen(d.file_name, 42));
    }
    rex::kernel::Handles().Close(env.Read32(handle_ptr));
    return r;
  }

  // Guest addresses set in SetUp. The tests rewrite the one record in place through SetRecord, so
  // it describes whichever package was named last.
  uint32_t record = 0, root_name = 0;
};

TEST_F(ContentTest, SaveRoundTripThroughThePackageDevice) {
  std::vector<std::string> names;
  EXPECT_EQ(Enumerate(names), err::kNoMoreFiles);
  EXPECT_TRUE(names.empty());

  uint32_t disposition = 0;
  ASSERT_EQ(Create(ContentManager::kCreateNew, &disposition), 0u);
  EXPECT_EQ(disposition, ContentManager::kCreatedNew);
  ASSERT_TRUE(WriteSave("first save"));
  uint32_t thumb = Str("PNGDATA");
  EXPECT_EQ(uint32_t(env.Call(XContentSetThumbnail, 0u, record, thumb, 7u, 0u)), 0u);
  EXPECT_EQ(ClosePackage(), 0u);
  // Closing takes the device away, so "save:" paths lead nowhere until the next Create.
  EXPECT_FALSE(fs->HasRoot("save"));

  EXPECT_EQ(Enumerate(names), 0u);
  EXPECT_EQ(names, std::vector<std::string>{"SaveData"});

  SetRecord("savedata", u"");  // names match without regard to case
  ASSERT_EQ(Create(ContentManager::kOpenExisting, &disposition), 0u);
  EXPECT_EQ(disposition, ContentManager::kOpenedExisting);
  EXPECT_EQ(ReadSave(64), "first save");
  EXPECT_EQ(ClosePackage(), 0u);
  // The root name went with the first close, so a second one has nothing to find.
  EXPECT_EQ(ClosePackage(), err::kNotFound);
}

TEST_F(ContentTest, FailedCommitKeepsTheLastGoodSave) {
  ASSERT_EQ(Create(ContentManager::kCreateAlways), 0u);
  // The two saves differ in both letter and length, so a mixture or a cut-off file can't pass for
  // the first one.
  ASSERT_TRUE(WriteSave(std::string(10000, 'A')));
  ASSERT_EQ(ClosePackage(), 0u);

  // The next save dies between writing and renaming (a crash or a full disk).
  fs->SetRenameForTest([](const fs::path&, const fs::path&) { return false; });
  ASSERT_EQ(Create(ContentManager::kCreateAlways), 0u);
  EXPECT_TRUE(WriteSave(std::string(20000, 'B')));
  // WriteSave returned true because it looks at WriteFile alone. The failed rename comes out here,
  // as the result of closing the package.
  EXPECT_EQ(ClosePackage(), err::kFunctionFailed);

  fs->SetRenameForTest([](const fs::path& a, const fs::path& b) { return std::rename(a.c_str(), b.c_str()) == 0; });
  ASSERT_EQ(Create(ContentManager::kOpenExisting), 0u);
  // Asking for more than either save holds means leftover bytes of the second one would show.
  EXPECT_EQ(ReadSave(30000), std::string(10000, 'A'));
  EXPECT_EQ(ClosePackage(), 0u);
  // No temporary file is left behind.
  size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(root / "user"))
    if (e.is_regular_file() && e.path().filename().string()[0] == '.') ++files;
  EXPECT_EQ(files, 0u);
}

// A save killed between writing and renaming leaves its temporary file: the title never sees one,
// and the next open of the package removes it, but not one that an open file is still writing.
TEST_F(ContentTest, TemporariesAreHiddenAndStaleOnesSweptWhenThePackageOpens) {
  ASSERT_EQ(Create(ContentManager::kCreateAlways), 0u);
  ASSERT_TRUE(WriteSave("good"));
  ASSERT_EQ(ClosePackage(), 0u);
  // On the host a package is a folder under the user's id and "quarn", with its contents in
  // "files" and package.meta beside that.
  const fs::path files = root / "user/E000000012345678/quarn/SaveData/files";
  // A temporary is named with a dot, the target's name, another dot and a suffix. ".notes" has the
  // dot alone, so the sweep must spare it.
  const fs::path stale = files / ".game.sav.x7Q2pZ";
  WriteHostFile(stale, std::string(6000, 'S'));
  WriteHostFile(files / ".notes", "the title's own");  // not the form of a temporary

  // A write in progress outlives the close of its package and the next open (under another root
  // too).
  ASSERT_EQ(Create(ContentManager::kOpenExisting), 0u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(files / ".notes"));
  // This handle stays open on purpose, so its live temporary meets both opens of the package below
  // and must survive their sweeps.
  uint32_t h = env.Call(CreateFileA, Str("save:\\game.sav"), 0x40000000u, 0u, 0u, 2u, 0x80u, 0u);
  ASSERT_NE(h, rex::xapi::kInvalidHandleValue);
  std::memcpy(rex::GuestHost(base, kBuffer), "newer", 5);
  EXPECT_EQ(uint32_t(env.Call(WriteFile, h, kBuffer, 5u, 0u, 0u)), 1u);
  ASSERT_EQ(ClosePackage(), 0u);
  uint32_t other = Str("other");
  ASSERT_EQ(uint32_t(env.Call(XContentCreate, 0u, other, record, ContentManager::kOpenExisting, 0u, 0u, 0u)), 0u);
  ASSERT_EQ(uint32_t(env.Call(XContentClose, other, 0u)), 0u);
  ASSERT_EQ(Create(ContentManager::kOpenExisting), 0u);

  uint32_t data = Alloc(sizeof(rex::xapi::X_WIN32_FIND_DATAA));
  std::vector<std::string> found;
  // Only the first match of each pattern is taken. All three patterns would also fit a name such
  // as .game.sav.x7Q2pZ, so a temporary that isn't filtered out could appear in the results.
  for (const char* pattern : {"save:\\*", "save:\\.*", "save:\\*.sav*"}) {
    uint32_t f = env.Call(FindFirstFileA, Str(pattern), data);
    auto& d = rex::GuestRef<rex::xapi::X_WIN32_FIND_DATAA>(base, data);
    found.push_back(f == rex::xapi::kInvalidHandleValue ? "-" : d.file_name);
    if (f != rex::xapi::kInvalidHandleValue) rex::kernel::Handles().Close(f);
  }
  EXPECT_EQ(found, (std::vector<std::string>{".notes", ".notes", "game.sav"}));
  for (const auto& e : fs::directory_iterator(files)) {
    std::string name = e.path().filename().string();
    // rfind with position 0 tests for a prefix. Even a title that knows the exact name of a live
    // temporary can't open it.
    if (name.rfind(".game.sav.", 0) == 0) {
      EXPECT_EQ(uint32_t(env.Call(CreateFileA, Str("save:\\" + name), 0x80000000u, 0u, 0u, 3u, 0x80u, 0u)),
                rex::xapi::kInvalidHandleValue);
      EXPECT_EQ(LastError(), err::kInvalidName);
    }
  }
  // The close puts the finished temporary in place of game.sav, after two closes of the package,
  // and the read below sees it through the device mounted now.
  rex::kernel::Handles().Close(h);
  EXPECT_EQ(ReadSave(16), "newer");
  EXPECT_EQ(ClosePackage(), 0u);
  size_t temporaries = 0;
  for (const auto& e : fs::directory_iterator(files))
    temporaries += rex::xapi::IsTemporaryName(e.path().filename().string());
  EXPECT_EQ(temporaries, 0u);
}

TEST_F(ContentTest, WritesStayInvisibleUntilTheFileIsClosed) {
  ASSERT_EQ(Create(ContentManager::kCreateNew), 0u);
  ASSERT_TRUE(WriteSave("old"));
  uint32_t h = env.Call(CreateFileA, Str("save:\\game.sav"), 0x40000000u, 0u, 0u, 2u, 0x80u, 0u);
  ASSERT_NE(h, rex::xapi::kInvalidHandleValue);
  std::memcpy(rex::GuestHost(base, kBuffer), "new!", 4);
  EXPECT_EQ(uint32_t(env.Call(WriteFile, h, kBuffer, 4u, 0u, 0u)), 1u);
  // ReadSave opens a second handle while the first still holds unpublished bytes, and gets the
  // last committed contents.
  EXPECT_EQ(ReadSave(16), "old");
  rex::kernel::Handles().Close(h);
  EXPECT_EQ(ReadSave(16), "new!");
  EXPECT_EQ(ClosePackage(), 0u);
}

TEST_F(ContentTest, PackageErrors) {
  ASSERT_EQ(Create(ContentManager::kCreateNew), 0u);
  EXPECT_EQ(Create(ContentManager::kOpenExisting), err::kAlreadyAssigned);  // root already open
  ASSERT_EQ(ClosePackage(), 0u);
  EXPECT_EQ(Create(ContentManager::kCreateNew), err::kAlreadyExists);

  // A package whose description is gone is damaged; it is still listed.
  fs::path folder = root / "user/E000000012345678/quarn/SaveData";
  ASSERT_TRUE(fs::exists(folder / "package.meta"));
  fs::remove(folder / "package.meta");
  EXPECT_EQ(Create(ContentManager::kOpenExisting), err::kFileCorrupt);
  std::vector<std::string> names;
  EXPECT_EQ(Enumerate(names), 0u);
  EXPECT_EQ(names.size(), 1u);

  SetRecord("Missing", u"");
  EXPECT_EQ(Create(ContentManager::kOpenExisting), err::kFileNotFound);
  // These cover a parent step, both kinds of separator, a leading dot and an empty name. Each must
  // fail before a folder is created.
  for (const char* bad : {"..", "../escape", "a\\b", ".hidden", ""}) {
    SCOPED_TRACE(bad);
    SetRecord(bad, u"");
    EXPECT_EQ(Create(ContentManager::kCreateAlways), err::kInvalidName);
  }
  EXPECT_FALSE(fs::exists(root / "user/E000000012345678/escape"));
  // The record still holds the empty name from the loop, so both the name and user 4 are wrong,
  // and the error tells which check runs first.
  uint32_t other_user = env.Call(XContentCreate, 4u, root_name, record, 2u, 0u, 0u, 0u);
  EXPECT_EQ(other_user, err::kInvalidName);  // name checked first
  SetRecord("Fine", u"");
  EXPECT_EQ(uint32_t(env.Call(XContentCreate, 4u, root_name, record, 2u, 0u, 0u, 0u)), err::kNoSuchUser);
}

TEST_F(ContentTest, DeviceStateAndSize) {
  EXPECT_EQ(uint32_t(env.Call(XContentGetDeviceState, ContentManager::kDeviceId, 0u)), 0u);
  EXPECT_EQ(uint32_t(env.Call(XContentGetDeviceState, 7u, 0u)), err::kDeviceNotConnected);
  uint64_t size = env.Call(XContentCalculateSize, uint64_t(6374400), 4u);
  // The sum is 6374400 + 16384 = 6390784, which isn't a multiple of 4096, so the smallest result
  // that passes both checks is 6393856.
  EXPECT_GE(size, 6374400u + 4 * 4096);
  EXPECT_EQ(size % 4096, 0u);
}

// With an asynchronous-call record the result lands in the record.
TEST_F(ContentTest, OverlappedCreateCompletesTheRecord) {
  uint32_t xov = Alloc(sizeof(rex::xapi::X_XOVERLAPPED));
  uint32_t r = env.Call(XContentCreate, 0u, root_name, record, 1u, 0u, 0u, xov);
  EXPECT_EQ(r, err::kIoPending);
  EXPECT_EQ(env.Read32(xov), 0u);
  // A successful close shows the package was really mounted, although the call itself returned
  // only "pending".
  EXPECT_EQ(ClosePackage(), 0u);
}

}  // namespace
}  // namespace quarn::test
