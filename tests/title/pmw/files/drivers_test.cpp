// The driver registry with drivers of the test's own, and the memory device through it; the
// region split.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/title/pmw/pmw_fixture.h"
#include "title/pmw/files/devices.h"

namespace quarn::test {
namespace {

using namespace quarn::pmw;

// Fixture for the registry: fake drivers built from guest closures note what they are asked, and
// error messages gather in the recorder. Closure slots are picked by number: a fake driver takes
// three from its base, so the bases are 0 and 3 and the getters use 10 and up.
class PmwRegistryTest : public PmwTest {
 protected:
  PmwRegistryTest() {
    env.Call(PmwDeviceRegistryClear);
    env.Call(PmwDeviceSetErrorCallback, kAppErrorFn, 7u);
  }

  // A driver whose open records its arguments and gives 0x100, 0x101 ...; its close records too.
  uint32_t FakeDriver(int closure_base, uint32_t descriptor, bool with_control = true) {
    // An operation is absent when its word is 0, so zeroing first lets a test leave one out.
    std::memset(rex::GuestHost(base, descriptor), 0, sizeof(PmwDriverDescriptor));
    auto& d = Ref<PmwDriverDescriptor>(descriptor);
    // Operation numbers count from 1, the words from 0.
    d.words[kDrvOpen - 1] = Closure(closure_base, [this, descriptor](PPCContext& c, uint8_t*, uint32_t file) {
      opens.push_back({descriptor, Text(file), c.r4.u32, c.r5.u32});
      // Handles follow the size of opens, so clearing that list restarts them at 0x100. None is 0,
      // the value an open gives for failure.
      return 0x100u + uint32_t(opens.size()) - 1;
    });
    d.words[kDrvClose - 1] = Closure(closure_base + 1, [this](PPCContext&, uint8_t*, uint32_t h) {
      closes.push_back(h);
      return 0u;
    });
    if (with_control) {
      d.words[kDrvControl - 1] = Closure(closure_base + 2, [](PPCContext& c, uint8_t*, uint32_t) {
        // A size of 0x1'00000010 bytes; other codes answer 0.
        return c.r4.u32 == kCtlSizeHigh ? 1u : c.r4.u32 == kCtlSizeLow ? 0x10u : 0u;
      });
    }
    return descriptor;
  }
  // Registers `name` with a getter that hands out `descriptor`.
  void Register(const std::string& name, uint32_t descriptor, int getter_closure) {
    uint32_t getter = Closure(getter_closure, [descriptor](PPCContext&, uint8_t*, uint32_t) { return descriptor; });
    PutText(kName, name);
    env.Call(PmwDeviceAdd, kName, getter);
  }
  uint32_t Open(const std::string& path, uint32_t word = 0) {
    PutText(kPath, path);
    return env.Call(PmwDevOpenByName, kPath, word, 0u);
  }
  // Each call gives the messages since the one before, so a test takes them in the order it causes
  // them.
  std::vector<std::string> Errors() {
    auto e = Recorder().app_errors;
    Recorder().Clear();
    return e;
  }

  struct OpenCall {
    uint32_t descriptor;
    std::string file;
    uint32_t word, third;
  };
  std::vector<OpenCall> opens;
  std::vector<uint32_t> closes;
  static constexpr uint32_t kName = kScratch;
  static constexpr uint32_t kPath = kScratch + 0x100;
  static constexpr uint32_t kDriverCd = kScratch + 0x1000;
  static constexpr uint32_t kDriverFile = kScratch + 0x1100;
  static constexpr uint32_t kParts = kScratch + 0x2000;  // device part, then file part
};

TEST_F(PmwRegistryTest, SplitPathTable) {
  // The first colon divides the path and the device part is put in capitals, but a single letter
  // before it is a drive and stays in the file part. At most 297 characters count: a path of 298
  // without a colon becomes a device part of 297 with no file, and "ab:" leaves 297 - 3 = 294 for
  // the file.
  struct Case {
    std::string path, device, file;
  } cases[] = {
      {"cd:track", "CD", "track"},
      {"CD:", "CD", ""},
      {"d:\\music", "", "d:\\music"},
      {"no colon", "", "no colon"},
      {"XyZ:a:b", "XYZ", "a:b"},
      {std::string(297, 'p'), "", std::string(297, 'p')},
      {std::string(298, 'p'), std::string(297, 'P'), ""},
      {"ab:" + std::string(300, 'f'), "AB", std::string(294, 'f')},  // the file part ends at path position 297
  };
  for (const auto& c : cases) {
    // The two parts are neighbours; the # filler makes a missing terminator visible in the text
    // read back.
    std::memset(rex::GuestHost(base, kParts), '#', 2 * kPmwPathPartBuffer);
    PutText(kPath, c.path);
    env.Call(PmwDeviceSplitPath, kParts, kParts + kPmwPathPartBuffer, kPath);
    EXPECT_EQ(Text(kParts), c.device) << c.path;
    EXPECT_EQ(Text(kParts + kPmwPathPartBuffer), c.file) << c.path;
  }
}

TEST_F(PmwRegistryTest, OpensSelectTheDriverByDevicePart) {
  Register("cd", FakeDriver(0, kDriverCd), 10);
  Register("File", FakeDriver(3, kDriverFile), 11);
  // The current device must be registered before it is set. Its name is matched without regard to
  // case, and it serves the paths that name no known device.
  PutText(kName, "file");
  env.Call(PmwDeviceSetCurrent, kName);
  EXPECT_EQ(Text(pmw::gPmwCurrentDevice.addr), "FILE");
  struct Case {
    std::string path;
    uint32_t descriptor;
    std::string file;
  } cases[] = {
      {"cd:track", kDriverCd, "track"},
      {"CD:Track2", kDriverCd, "Track2"},
      {"d:\\music", kDriverFile, "d:\\music"},  // a drive letter stays in the file part
      {"plain.bin", kDriverFile, "plain.bin"},
      {"XYZ:a", kDriverFile, "XYZ:a"},  // an unknown device belongs to the file name
      {"CDX:y", kDriverFile, "CDX:y"},  // "CD" does not begin with "CDX"
      {"game:\\a.bin", kDriverFile, "game:\\a.bin"},
  };
  for (const auto& c : cases) {
    opens.clear();
    uint32_t h = Open(c.path, 5);
    ASSERT_NE(h, 0u) << c.path;
    ASSERT_EQ(opens.size(), 1u) << c.path;
    EXPECT_EQ(opens[0].descriptor, c.descriptor) << c.path;
    EXPECT_EQ(opens[0].file, c.file) << c.path;
    EXPECT_EQ(opens[0].word, 5u);
    EXPECT_EQ(Ref<PmwDeviceHandle>(h).descriptor, c.descriptor);
    env.Call(PmwDevClose, h);
  }
  EXPECT_TRUE(Errors().empty());
  // Refused before any driver is asked: an empty file part, a path too long to have one, a null path.
  opens.clear();
  EXPECT_EQ(Open("CD:"), 0u);
  EXPECT_EQ(Open(std::string(298, 'x')), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwDevOpenByName, 0u, 0u, 0u)), 0u);
  EXPECT_TRUE(opens.empty());
  std::string bad = Text(TextAddr(kTxtDevOpenBadPath));
  EXPECT_EQ(Errors(), (std::vector<std::string>{bad, bad, bad}));
  // Only the first 297 characters reach the driver.
  ASSERT_NE(Open("cd:" + std::string(400, 'q')), 0u);
  EXPECT_EQ(opens.back().file, std::string(294, 'q'));
}

TEST_F(PmwRegistryTest, WithoutACurrentDevice) {
  Register("CD", FakeDriver(0, kDriverCd), 10);
  EXPECT_EQ(Open("plain.bin"), 0u);
  EXPECT_EQ(Errors(), std::vector<std::string>{Text(TextAddr(kTxtDevOpenNoDriver))});
  // The empty name matches the first entry, so an unknown device goes to it with the whole path.
  ASSERT_NE(Open("XYZ:a"), 0u);
  EXPECT_EQ(opens.back().descriptor, kDriverCd);
  EXPECT_EQ(opens.back().file, "XYZ:a");
  // ZZ is not registered, so setting it leaves the current name empty and reports the failure.
  PutText(kName, "ZZ");
  env.Call(PmwDeviceSetCurrent, kName);
  EXPECT_EQ(Text(pmw::gPmwCurrentDevice.addr), "");
  EXPECT_EQ(Errors(), std::vector<std::string>{Text(TextAddr(kTxtDevCurrentUnknown))});
}

TEST_F(PmwRegistryTest, LookupIsByPrefixAndRegisteringIsOnce) {
  Register("ABC", FakeDriver(0, kDriverCd), 10);
  Register("AB", FakeDriver(3, kDriverFile), 11);  // ABC begins with AB: nothing is stored
  // A lookup succeeds when a registered name begins with the asked one: both A and AB find ABC.
  // That AB gives the CD descriptor also shows that the second registration stored nothing.
  PutText(kName, "A");
  EXPECT_EQ(uint32_t(env.Call(PmwDeviceFind, kName)), kDriverCd);
  PutText(kName, "AB");
  EXPECT_EQ(uint32_t(env.Call(PmwDeviceFind, kName)), kDriverCd);
  uint32_t getter = Closure(12, [](PPCContext&, uint8_t*, uint32_t) { return 0x5150u; });
  PutText(kName, "ab");
  EXPECT_EQ(uint32_t(env.Call(PmwDeviceRegister, kName, getter)), 0x5150u) << "the getter's answer";
  EXPECT_EQ(Ref<PmwDeviceEntry>(pmw::gPmwDeviceRegistry.addr + 16).name[0], 0) << "no second entry";
  // A second clear leaves the tables as they are.
  env.Call(PmwDeviceRegistryClear);
  PutText(kName, "ABC");
  EXPECT_EQ(uint32_t(env.Call(PmwDeviceFind, kName)), kDriverCd);
  // Adding with null arguments is reported.
  env.Call(PmwDeviceAdd, 0u, getter);
  env.Call(PmwDeviceAdd, kName, 0u);
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{Text(TextAddr(kTxtDevAddNullName)), Text(TextAddr(kTxtDevAddNullGetter))}));
}

TEST_F(PmwRegistryTest, TheEightyFirstOpenFailsUntilOneCloses) {
  Register("CD", FakeDriver(0, kDriverCd), 10);
  std::vector<uint32_t> handles;
  for (uint32_t i = 0; i < kPmwDeviceHandleCount; ++i) handles.push_back(Open("cd:x"));
  EXPECT_EQ(std::count(handles.begin(), handles.end(), 0u), 0);
  EXPECT_EQ(Open("cd:x"), 0u);
  EXPECT_EQ(Errors(), std::vector<std::string>{Text(TextAddr(kTxtDevOpenNoHandle))});
  // Handle 17 is the eighteenth open, so its driver handle is 0x100 + 17 = 0x111, and that number
  // is what the driver's close receives. A descriptor of 0 marks the record free, and it is the
  // one free place for the next open.
  env.Call(PmwDevClose, handles[17]);
  EXPECT_EQ(closes, std::vector<uint32_t>{0x100u + 17});
  EXPECT_EQ(Ref<PmwDeviceHandle>(handles[17]).descriptor, 0u);
  EXPECT_EQ(Open("cd:x"), handles[17]) << "the freed record is reused";
}

TEST_F(PmwRegistryTest, DeviceCallsOnNullHandlesAndMissingOperations) {
  Register("CD", FakeDriver(0, kDriverCd, /*with_control=*/false), 10);
  Register("SZ", FakeDriver(3, kDriverFile), 11);
  uint32_t bare = Open("cd:x"), sized = Open("sz:y");
  auto get_size = [&](uint32_t h) { return int64_t(env.Call(PmwDevGetSize, h).u64()); };
  // Without a control operation the size falls back to 0x7FFFFFFF; with one, the two words join as
  // 1 << 32 | 0x10.
  EXPECT_EQ(get_size(bare), 0x7FFFFFFF);
  EXPECT_EQ(get_size(sized), 0x100000010ll) << "301 is the high word, 302 the low";
  EXPECT_EQ(get_size(0), -1);
  // A missing control operation means ready and retry allowed, with no message.
  EXPECT_EQ(uint32_t(env.Call(PmwDevIsReady, bare)), 1u);
  EXPECT_EQ(uint32_t(env.Call(PmwDevCanRetry, bare)), 1u);
  EXPECT_EQ(uint32_t(env.Call(PmwDevStop, 0u)), 0u);
  EXPECT_TRUE(Errors().size() == 1) << "only the null size is reported";
  // Status and read do report a missing operation, besides answering 3 and 0.
  EXPECT_EQ(uint32_t(env.Call(PmwDevStatus, 0u)), 3u) << "a device error";
  EXPECT_EQ(uint32_t(env.Call(PmwDevStatus, bare)), 3u);
  EXPECT_EQ(uint32_t(env.Call(PmwDevRead, bare, 1u, kScratch)), 0u);
  EXPECT_EQ(Errors(), (std::vector<std::string>{Text(TextAddr(kTxtDevStatusNull)), Text(TextAddr(kTxtDevStatusNoOp)),
                                                Text(TextAddr(kTxtDevReadNoOp))}));
  // A close through a driver without a close operation leaves the record in use.
  Ref<PmwDriverDescriptor>(kDriverCd).words[kDrvClose - 1] = 0;
  env.Call(PmwDevClose, bare);
  EXPECT_NE(uint32_t(Ref<PmwDeviceHandle>(bare).driver_handle), 0u);
}

// Puts the real memory driver behind the same registry. A path gives the region as a hexadecimal
// address and size, and the device serves it as a file of sectors.
class PmwMemDevTest : public PmwRegistryTest {
 protected:
  PmwMemDevTest() {
    env.Call(PmwDeviceAdd, TextAddr(kTxtMemDeviceName), FuncAddr(PmwMemDevDescriptor));
    // Record changes run inside a real hook lock.
    env.Call(PmwSetEnterHook, kEnterHookFn, 0u);
    env.Call(PmwSetLeaveHook, kLeaveHookFn, 0u);
    for (uint32_t i = 0; i < kRegionSize; ++i) rex::GuestWrite8(base, kRegion + i, uint8_t(i * 7 + 1));
  }
  uint32_t FuncAddr(PPCFunc* f) { return rex::GuestAddressOf(base, f); }
  // The driver handle of a memory file is the guest address of its record, which lets tests look
  // inside it or call the driver directly.
  uint32_t Record(uint32_t h) { return Ref<PmwDeviceHandle>(h).driver_handle; }
  // The paths below spell this address as 83410000; the two must change together.
  static constexpr uint32_t kRegion = kScratch + 0x10000;
  // 4097 bytes: two whole sectors and one byte of a third.
  static constexpr uint32_t kRegionSize = 0x1001;
  static constexpr uint32_t kBuffer = kScratch + 0x20000;
};

TEST_F(PmwMemDevTest, ReadsARegionInSectorsWithTheLastOneZeroFilled) {
  uint32_t h = Open("MEM:83410000 1001");
  ASSERT_NE(h, 0u);
  auto& f = Ref<PmwMemDevFile>(Record(h));
  EXPECT_EQ(uint32_t(f.sector_count), 3u);
  EXPECT_EQ(int64_t(env.Call(PmwDevGetSize, h).u64()), 0x1001);
  // The filler covers 0x3000 bytes, beyond the 6144 that three sectors write, so both the zero
  // fill and the stop after it can be seen.
  std::memset(rex::GuestHost(base, kBuffer), 0xEE, 0x3000);
  EXPECT_EQ(uint32_t(env.Call(PmwDevRead, h, 5u, kBuffer)), 3u);
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, kBuffer), rex::GuestHost(base, kRegion), kRegionSize), 0);
  for (uint32_t i = kRegionSize; i < 3 * 2048; ++i) ASSERT_EQ(rex::GuestRead8(base, kBuffer + i), 0) << i;
  EXPECT_EQ(rex::GuestRead8(base, kBuffer + 3 * 2048), 0xEE) << "nothing past the sectors read";
  EXPECT_EQ(uint32_t(env.Call(PmwDevTell, h)), 3u);
  EXPECT_EQ(uint32_t(env.Call(PmwDevStatus, h)), 1u);
  EXPECT_EQ(uint32_t(f.transferred), 3u * 2048);
  // At the end: nothing, and done.
  EXPECT_EQ(uint32_t(env.Call(PmwDevRead, h, 1u, kBuffer)), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwDevStatus, h)), 1u);
  // Seeks clamp to the file.
  struct Case {
    // Each row goes on from the position the one before left. Origin 0 is the start, 1 the current
    // position, 2 the end: -1 from the end is 3 - 1 = 2, and 9 from position 1 stops at 3. Origin
    // 7 is unknown and leaves the position at 1, where the read below begins.
    int32_t offset;
    uint32_t origin, position;
  } seeks[] = {{-1, 2, 2}, {-5, 0, 0}, {1, 1, 1}, {9, 1, 3}, {1, 0, 1}, {2, 7, 1}};
  for (const auto& s : seeks) {
    EXPECT_EQ(uint32_t(env.Call(PmwDevSeek, h, s.offset, s.origin)), s.position) << s.offset << " " << s.origin;
  }
  // A read from sector 1 starts at byte 2048.
  EXPECT_EQ(uint32_t(env.Call(PmwDevRead, h, 1u, kBuffer)), 1u);
  EXPECT_EQ(std::memcmp(rex::GuestHost(base, kBuffer), rex::GuestHost(base, kRegion + 2048), 2048), 0);
  env.Call(PmwDevClose, h);
  // The record stays in place after the close, so f can still be read to see it marked free.
  EXPECT_EQ(f.in_use, 0);
  EXPECT_GT(Recorder().enter_hooks, 0);
  EXPECT_EQ(Recorder().enter_hooks, Recorder().leave_hooks);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(PmwMemDevTest, NamesSizesAndControls) {
  // 17 characters are kept; 18 are refused.
  EXPECT_NE(Open("MEM:83410000-00000010"), 0u);
  EXPECT_EQ(Open("MEM:83410000-000000010"), 0u);
  auto errors = Errors();
  // One refusal gives two messages, the driver's own first and then the registry's.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "pmw: memory file name 83410000-000000010 is not shorter than 18 characters");
  EXPECT_EQ(errors[1], Text(TextAddr(kTxtDevOpenRefused)));
  PutText(kPath, "MEM:83410000 1001");
  EXPECT_EQ(uint32_t(env.Call(PmwDevSizeByName, kPath)), 0x1001u);
  uint32_t r = Record(Open("MEM:83410000 1001"));
  // Sector 3 of 2048 bytes is byte 6144, which is sector 6 of 1024. The same change makes the
  // count 5, as 4097 bytes fill four sectors and one byte of another.
  env.Call(PmwMemDevSeek, r, 3, 0u);
  env.Call(PmwMemDevSetSectorSize, r, 1024u);
  EXPECT_EQ(uint32_t(env.Call(PmwMemDevTell, r)), 6u);
  EXPECT_EQ(uint32_t(Ref<PmwMemDevFile>(r).sector_count), 5u);
  // The size fits in 32 bits, so 301, the high word, is 0. Code 400 answers 0 here, while the file
  // device answers 1.
  struct Case {
    uint32_t code, answer;
  } controls[] = {{302, 0x1001}, {300, 0x1001}, {301, 0},          {203, 0x1001},
                  {600, 1},      {400, 0},      {500, 0xFFFFFFFF}, {100, 0xFFFFFFFF}};
  for (const auto& c : controls) EXPECT_EQ(uint32_t(env.Call(PmwMemDevControl, r, c.code)), c.answer) << c.code;
  EXPECT_EQ(uint32_t(env.Call(PmwMemDevControl, 0u, 600u)), 0u) << "a null record answers 0";
  // The mode argument must be 0, and a negative count reads nothing.
  PutText(kPath, "83410000 10");
  // Called directly, the driver takes the path without the MEM: part, which the registry would
  // have split off.
  EXPECT_EQ(uint32_t(env.Call(PmwMemDevOpen, kPath, 0u, 1u)), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwMemDevRead, r, -1, kBuffer)), 0u);
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{Text(TextAddr(kTxtMemOpenBadMode)), Text(TextAddr(kTxtMemReadBadCount))}));
}

TEST_F(PmwMemDevTest, ARegionOutsideMappedMemoryReadsNothingWild) {
  // 0x800 is one sector. The open succeeds although the address is not mapped, and the read still
  // counts 1 sector while the buffer keeps its filler.
  uint32_t h = Open("MEM:00001000 800");
  ASSERT_NE(h, 0u);
  std::memset(rex::GuestHost(base, kBuffer), 0xEE, 2048);
  EXPECT_EQ(uint32_t(env.Call(PmwDevRead, h, 1u, kBuffer)), 1u);
  EXPECT_EQ(rex::GuestRead8(base, kBuffer), 0xEE) << "the runtime refused the copy";
}

TEST_F(PmwMemDevTest, TheEightyFirstOpenGivesNull) {
  PutText(kPath, "83410000 10");
  // These opens bypass the registry, so the limit reached is the driver's own table and its
  // message stands alone.
  for (uint32_t i = 0; i < kPmwMemFileCount; ++i) ASSERT_NE(uint32_t(env.Call(PmwMemDevOpen, kPath, 0u, 0u)), 0u);
  EXPECT_EQ(uint32_t(env.Call(PmwMemDevOpen, kPath, 0u, 0u)), 0u);
  EXPECT_EQ(Errors(), std::vector<std::string>{Text(TextAddr(kTxtMemOpenNoRecord))});
}

// The file device's answers that need no file.
TEST_F(PmwRegistryTest, FileDeviceControlsAndTheDiscErrorFlag) {
  EXPECT_EQ(uint32_t(env.Call(PmwFsControl, 0u, 400u, 0u, 0u)), 1u) << "device errors may be retried";
  EXPECT_EQ(int32_t(env.Call(PmwFsControl, 0u, 100u, 0u, 0u)), -1) << "no device-qualified names";
  EXPECT_EQ(int32_t(env.Call(PmwFsControl, 0u, 999u, 0u, 0u)), -1);
  EXPECT_EQ(uint32_t(env.Call(PmwFsGetSectorSize)), 2048u);
  // Without a worker 0 the disc error is logged once; the flag stays set.
  CaptureLog();
  env.Call(PmwPostDiscError, 0u);
  env.Call(PmwPostDiscError, 0u);
  auto& log = Recorder().log;
  EXPECT_EQ(std::count(log.begin(), log.end(), Text(TextAddr(kTxtFsDiscNoWorker))), 1);
  EXPECT_EQ(rex::GuestRead32(base, pmw::gPmwFsDevice.addr + offsetof(PmwFsDevice, disc_error)), 1u);
}

TEST(PmwRegion, SplitAtAByteCount) {
  GuestEnv env;
  uint8_t* base = env.base();
  constexpr uint32_t kIn = 0x83400000, kFirst = kIn + 8, kRest = kIn + 16;
  struct Case {
    // Splitting at 40 puts the rest at 0x1000 + 0x28 with 100 - 40 = 60. A count of 100 or more
    // gives everything to the first part, and the rest becomes {0, 0} instead of an empty region
    // at the end. A count of 0 leaves an empty first part at the old address.
    int32_t n;
    PmwRegion first, rest;
  } cases[] = {{40, {0x1000, 40}, {0x1028, 60}},
               {100, {0x1000, 100}, {0, 0}},
               {250, {0x1000, 100}, {0, 0}},
               {0, {0x1000, 0}, {0x1000, 100}}};
  for (const auto& c : cases) {
    rex::GuestRef<PmwRegion>(base, kIn) = PmwRegion{0x1000, 100};
    env.Call(PmwRingCopy, kIn, c.n, kFirst, kRest);
    EXPECT_EQ(uint32_t(rex::GuestRef<PmwRegion>(base, kFirst).address), uint32_t(c.first.address)) << c.n;
    EXPECT_EQ(int32_t(rex::GuestRef<PmwRegion>(base, kFirst).length), int32_t(c.first.length)) << c.n;
    EXPECT_EQ(uint32_t(rex::GuestRef<PmwRegion>(base, kRest).address), uint32_t(c.rest.address)) << c.n;
    EXPECT_EQ(int32_t(rex::GuestRef<PmwRegion>(base, kRest).length), int32_t(c.rest.length)) << c.n;
  }
  // The input may be an output: split in place.
  rex::GuestRef<PmwRegion>(base, kIn) = PmwRegion{0x1000, 100};
  // The first output overwrites the input, so the rest has to come from the old values: 0x1000 +
  // 30 = 0x101E and 100 - 30 = 70. Taking the length after that write would leave 0.
  env.Call(PmwRingCopy, kIn, 30, kIn, kRest);
  EXPECT_EQ(int32_t(rex::GuestRef<PmwRegion>(base, kIn).length), 30);
  EXPECT_EQ(uint32_t(rex::GuestRef<PmwRegion>(base, kRest).address), 0x101Eu);
  EXPECT_EQ(int32_t(rex::GuestRef<PmwRegion>(base, kRest).length), 70);
}

}  // namespace
}  // namespace quarn::test
