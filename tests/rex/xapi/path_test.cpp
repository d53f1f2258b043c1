// Guest paths onto host folders: devices, case, both slashes, and every way out refused.
#include <filesystem>

#include "tests/rex/xapi/xapi_fixture.h"

PPC_EXTERN_FUNC(CreateFileA);

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using rex::xapi::ResolvedPath;

// Lays out files inside and outside the device folders, with links between them, so a test can
// tell on which side a path ends up.
class PathTest : public XapiTest {
 protected:
  void SetUp() override {
    XapiTest::SetUp();
    WriteHostFile(root / "game/Data/File.BIN", "data");
    WriteHostFile(root / "outside/secret.txt", "secret");
    WriteHostFile(root / "update/Patch.bin", "patch");
    fs::create_symlink(root / "outside", root / "game/escape");
    // Unlike escape, this link stays inside the game folder, so paths through it must resolve.
    fs::create_symlink(root / "game/Data", root / "game/inlink");
    // The link's target does not exist, which create_symlink permits. The cache folder must exist
    // already, because nothing in this method creates it.
    fs::create_symlink(root / "outside/created.txt", root / "cache/dangle");
  }
};

TEST_F(PathTest, MapsDevicesAndRefusesEscapes) {
  struct Case {
    const char* guest;
    const char* host;  // relative to root; null when refused
    uint32_t error;
  };
  // A parent step is refused even where it would stay inside: Data\..\Data\File.BIN names a real
  // file and still fails. A missing last name resolves, as in cache:\new.dat, but a missing folder
  // before it does not.
  const Case cases[] = {
      {"game:\\Data\\File.BIN", "game/Data/File.BIN", 0},
      {"GAME:/data/file.bin", "game/Data/File.BIN", 0},
      {"d:\\DATA/FILE.bin", "game/Data/File.BIN", 0},
      {"D:\\\\Data\\.\\File.BIN", "game/Data/File.BIN", 0},
      {"Data\\File.BIN", "game/Data/File.BIN", 0},
      {"update:\\patch.BIN", "update/Patch.bin", 0},
      {"cache:\\new.dat", "cache/new.dat", 0},
      {"game:\\inlink\\file.bin", "game/Data/File.BIN", 0},
      {"game:\\Data\\..\\Data\\File.BIN", nullptr, rex::xapi::err::kPathNotFound},
      {"game:\\..\\outside\\secret.txt", nullptr, rex::xapi::err::kPathNotFound},
      {"game:/../../etc/passwd", nullptr, rex::xapi::err::kPathNotFound},
      {"/etc/passwd", nullptr, rex::xapi::err::kPathNotFound},
      {"\\etc\\passwd", nullptr, rex::xapi::err::kPathNotFound},
      {"game:\\escape\\secret.txt", nullptr, rex::xapi::err::kPathNotFound},
      {"game:\\escape", nullptr, rex::xapi::err::kPathNotFound},
      {"save:\\file.bin", nullptr, rex::xapi::err::kPathNotFound},
      {"game:\\missing\\file.bin", nullptr, rex::xapi::err::kPathNotFound},
      {"", nullptr, rex::xapi::err::kPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guest);
    ResolvedPath rp;
    // Here fs is the fixture's member, while fs:: below still means the namespace, because lookup
    // before :: ignores variables.
    uint32_t e = fs->Resolve(c.guest, rp);
    EXPECT_EQ(e, c.error);
    if (c.host) {
      // weakly_canonical follows links such as inlink and accepts a missing tail, which
      // cache/new.dat needs.
      EXPECT_EQ(rp.host, fs::weakly_canonical(root / c.host));
    }
  }
}

TEST_F(PathTest, ReadOnlyDevicesAreMarked) {
  ResolvedPath rp;
  ASSERT_EQ(fs->Resolve("d:\\Data\\File.BIN", rp), 0u);
  EXPECT_TRUE(rp.read_only);
  EXPECT_TRUE(rp.exists);
  // The same rp is reused, so Resolve must overwrite both flags that the first call set to true.
  ASSERT_EQ(fs->Resolve("cache:\\x", rp), 0u);
  EXPECT_FALSE(rp.read_only);
  EXPECT_FALSE(rp.exists);
}

// A link inside a writable device that points out of it must not let a create escape.
TEST_F(PathTest, DanglingLinkOutOfTheRootIsNotFollowedByCreate) {
  // The call asks for write access (0x40000000) with CREATE_ALWAYS (2), which would create the
  // link's target if the link were followed.
  uint32_t h = env.Call(CreateFileA, Str("cache:\\dangle"), 0x40000000u, 0u, 0u, 2u, 0x80u, 0u);
  EXPECT_EQ(h, rex::xapi::kInvalidHandleValue);
  // Checking the host catches a create that followed the link and still returned an error.
  EXPECT_FALSE(fs::exists(root / "outside/created.txt"));
}

TEST_F(PathTest, RefusedPathReachesTheGuestAsNotFound) {
  // OPEN_EXISTING (3) is used on a file that does exist on the host, so absence cannot explain the
  // failure.
  uint32_t h = env.Call(CreateFileA, Str("game:\\..\\outside\\secret.txt"), 0x80000000u, 1u, 0u, 3u, 0x80u, 0u);
  EXPECT_EQ(h, rex::xapi::kInvalidHandleValue);
  EXPECT_EQ(LastError(), rex::xapi::err::kPathNotFound);
}

}  // namespace
}  // namespace quarn::test
