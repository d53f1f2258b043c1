#pragma once
// The loader over the middleware's file API and a device the test drives (files in host memory,
// reads that can be held or failed), with the built image's names and the heads' buffers
// allocated as start-up does.
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/title/pmw/stream_fixture.h"
#include "title/sound/globals.h"
#include "title/sound/loader.h"
#include "title/sound/sound.h"

namespace quarn::test {

class LoaderTest : public PmwStreamTest {
 protected:
  LoaderTest() {
    for (uint32_t n = 0; n < kSoundBankCount; ++n)
      env.Write32(gSoundBankBuffers.addr + 4 * n, env.heap().Alloc(kSoundBankHeadSectors[n] * 2048, true));
  }
  // Polls until the read has ended: 0 or 2.
  uint32_t PollToEnd() {
    uint32_t r = 1;
    for (int i = 0; i < 1000 && r == 1; ++i) r = env.Call(SoundPollLoad).u32();
    return r;
  }
  int HandlesInUse() {
    int n = 0;
    for (uint32_t i = 0; i < pmw::kFileHandleCount; ++i)
      n += Ref<pmw::PmwFileHandle>(pmw::gPmwFileHandles.addr + i * 52).in_use;
    return n;
  }
  // Bank n is read from the device's file `name`.
  void NameBank(uint32_t n, const std::string& name) { env.Write32(gSoundBankFileNames.addr + 4 * n, GuestText(name)); }
  void Fill(uint32_t addr, size_t n, uint8_t v) { std::memset(rex::GuestHost(base, addr), v, n); }

  LogCapture log{"sound"};
};

}  // namespace quarn::test
