#pragma once
// Guest memory with the shell's image data laid in and its state blocks allocated; every
// stand-in of the later subsystems reports to a recorder.

#include <functional>
#include <string>
#include <vector>

#include "rex/core/call.h"
#include "rex/core/call_watch.h"
#include "rex/core/log.h"
#include "rex/core/service.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "title/shell/globals.h"
#include "title/shell/image_data.h"
#include "title/shell/shell.h"

namespace quarn::test {

struct RecordedCall {
  std::string name;
  uint32_t args[10];
};

class CallRecorder : public rex::CallWatchHook {
 public:
  void Reached(const char* name, PPCContext& ctx, uint8_t* base) override {
    RecordedCall c{name, {}};
    rex::Args a(ctx, base);
    for (int i = 0; i < 10; ++i) c.args[i] = a.u32(i + 1);
    calls.push_back(c);
    if (on_call) on_call(c);
  }
  // The drawers and steps the shell calls itself: what the scene frame reaches inside it (its
  // layers and the item pop-up it steps) is left out.
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const auto& c : calls) {
      bool inScene = (c.name.starts_with("Scene") && c.name != "SceneFrame" && c.name != "SceneInit") ||
                     c.name.starts_with("ScreenItemPopup");
      if (!inScene) n.push_back(c.name);
    }
    return n;
  }
  std::vector<RecordedCall> Only(const std::string& name) const {
    std::vector<RecordedCall> r;
    for (const auto& c : calls) {
      if (c.name == name) r.push_back(c);
    }
    return r;
  }
  std::vector<RecordedCall> calls;
  std::function<void(const RecordedCall&)> on_call;
};

class ShellTest : public GuestTest {
 protected:
  void SetUp() override {
    LoadBuiltImage(env);
    rex::SetService<rex::CallWatchHook>(&recorder);
    env.Call(GameAllocState);
  }
  void TearDown() override { rex::SetService<rex::CallWatchHook>(nullptr); }

  uint32_t Word(const rex::GuestGlobal& g, uint32_t i = 0) { return env.Read32(g.addr + 4 * i); }
  void SetWord(const rex::GuestGlobal& g, uint32_t v, uint32_t i = 0) { env.Write32(g.addr + 4 * i, v); }
  uint32_t Var(uint32_t n) { return env.Read32(Word(gScriptVars) + 4 * n); }
  void SetVar(uint32_t n, uint32_t v) { env.Write32(Word(gScriptVars) + 4 * n, v); }
  bool Flag(uint32_t n) { return env.Call(GameTestFlag, n).u32() != 0; }
  void SetFlag(uint32_t n, bool on) { env.Call(GameSetFlag, n, uint32_t(on)); }

  CallRecorder recorder;
};

}  // namespace quarn::test
