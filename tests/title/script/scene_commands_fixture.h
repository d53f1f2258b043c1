#pragma once
// The scene, screen and game-state commands against recording fakes of what they call: a clean
// state a case, the load words idle, and the calls without the picture-count look-ups.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/title/script/callees_fake.h"
#include "title/render2d/globals.h"
#include "title/script/globals.h"

namespace quarn::test {

using Strings = std::vector<std::string>;

class SceneCommandTest : public CalleeCommandTest {
 protected:
  void SetUp() override {
    CalleeCommandTest::SetUp();
    // Every picture number below 100 lies in its bank.
    fake.Default(Callee::SoundBankEntryCount, 100);
    SetWord(gDrawSlots, env.heap().Alloc(200 * sizeof(DrawTextureSlot), true));
    if (Word(gDrawImageBuffer) == 0) SetWord(gDrawImageBuffer, env.heap().Alloc(0x10000, true));
    Clean();
  }
  void Clean() {
    Fresh();
    fake.calls.clear();
    for (const rex::GuestGlobal& g :
         {gScriptLoadDelay, gImageLoadBusy, gScriptFillLoadState, gScriptFillLoadRetries, gScriptAltLoadState,
          gScriptAltLoadRetries, gScriptPartsLoadState, gScriptPartsLoadRetries, gScriptSingleLoadState,
          gScriptSingleLoadRetries, gScriptMapLoadState, gScriptMapLoadRetries, gScriptMapLoadStage}) {
      SetWord(g, 0);
    }
    SetWord(gScriptPendingPicture, 0xFFFF);
  }
  Strings Calls() const {
    Strings r;
    std::copy_if(fake.calls.begin(), fake.calls.end(), std::back_inserter(r),
                 [](const std::string& c) { return !c.starts_with("SoundBankEntryCount("); });
    return r;
  }
  uint32_t Count(const std::string& call) const {
    return uint32_t(std::count(fake.calls.begin(), fake.calls.end(), call));
  }
  const DrawTextureSlot& Slot(uint32_t n) {
    return rex::GuestRef<DrawTextureSlot>(base, Word(gDrawSlots) + uint32_t(sizeof(DrawTextureSlot)) * n);
  }
  // Variable n holds n + 1000 and every flag is set, so that what a command leaves is seen.
  void Pattern() {
    for (uint32_t n = 0; n < 3200; ++n) SetVar(n, n + 1000);
    std::memset(rex::GuestHost(base, Word(gGameFlags)), 0xFF, 400);
  }

  CalleesFake fake;
  LoaderFake loader;
};

}  // namespace quarn::test
