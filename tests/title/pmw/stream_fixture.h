#pragma once
// The stream layer over a device the test drives: a driver registered as FAKE (and current)
// whose files live in host memory, whose reads can be held in flight, failed or cancelled.
#include <map>
#include <string>
#include <vector>

#include "tests/title/pmw/pmw_fixture.h"
#include "title/pmw/files/streams.h"

namespace quarn::test {

struct FakeDevice {
  static constexpr int32_t kBusy = 2, kDone = 1, kError = 3, kCancelled = 4;

  struct Handle {
    std::string name;
    int32_t position = 0;
    int32_t status = 0;
    uint32_t buffer = 0;  // of a held read
    int32_t sectors = 0;
    bool open = true;
  };
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<Handle> handles;                          // driver handle h is handles[h - 1]
  uint32_t ready = 1;                                   // control 600
  uint32_t can_retry = 1;                               // control 400
  bool size_known = true;                               // controls 301 and 302; else -1
  bool hold = false;                                    // reads stay busy until Finish()
  int fail_reads = 0;                                   // the next reads answer with a device error
  int reads = 0, cancels = 0, services = 0, polls = 0;  // reads: of one sector or more
  std::vector<int32_t> read_counts;                     // sectors asked by each read

  int32_t Sectors(const std::string& name) const { return int32_t((files.at(name).size() + 2047) / 2048); }
};

class PmwStreamTest : public PmwTest {
 protected:
  PmwStreamTest();

  FakeDevice dev;

  // Answers every held read: its data is copied and its status becomes done.
  void Finish();
  // A file of `sectors` whole sectors (or `bytes` bytes) whose byte i is (i * 7 + seed).
  std::vector<uint8_t>& AddFile(const std::string& name, size_t bytes, uint8_t seed = 1);

  // A guest copy of a text (the stream keeps path pointers, so they must stay).
  uint32_t GuestText(const std::string& s);

  uint32_t Server() { return env.Call(PmwStreamServer); }
  pmw::PmwStreamObject& S(uint32_t stream) { return Ref<pmw::PmwStreamObject>(stream); }
  pmw::PmwStreamServerGlobal& ServerGlobal() { return Ref<pmw::PmwStreamServerGlobal>(pmw::gPmwStreamServer); }
  std::vector<uint8_t> Bytes(uint32_t addr, size_t n) {
    const uint8_t* p = rex::GuestHost(base, addr);
    return {p, p + n};
  }

  static constexpr uint32_t kDescriptor = kScratch;        // 100 bytes
  static constexpr uint32_t kTexts = kScratch + 0x200;     // guest copies of texts
  static constexpr uint32_t kBuffer = kScratch + 0x10000;  // data buffers from here
  static constexpr uint32_t kBufferEnd = kScratch + kScratchSize;

 private:
  uint32_t next_text_ = kTexts;
};

}  // namespace quarn::test
