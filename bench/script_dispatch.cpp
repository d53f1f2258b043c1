// Commands per second of the dispatch loop on a long assembled loop of simple commands: waits,
// flag sets, tests and waits, and conditional jumps that fall through (goal: at least 50 M a
// second on one core).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "tests/support/built_image.h"
#include "title/script/script.h"
#include "title/script/thread.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "tools/script_asm/script_asm.h"

namespace {

constexpr int kGroups = 166;  // of six commands, and a goto and a yield: 998 commands a turn
constexpr int kCommands = 6 * kGroups + 2;

void BM_DispatchSimpleCommands(benchmark::State& state) {
  quarn::test::GuestEnv env;
  quarn::test::LoadBuiltImage(env);
  env.Call(GameAllocState);
  env.Call(ScriptInitThreads);
  std::string text = "L0:\n";
  for (int i = 0; i < kGroups; ++i) {
    text += "  wait 0\n  setflag 5\n  waitflag 0, 5\n  clearflag 5\n  gotoflag 1, 5, L0\n  gotoif 1, 0, L0\n";
  }
  text += "  yield\n  goto L0\n";
  auto file = quarn::script_asm::Assemble(text).file;
  // Laid where the file loader puts it; the start then finds it in the buffer.
  uint32_t buffer = env.Read32(gScriptFiles.addr);
  std::memcpy(rex::GuestHost(env.base(), buffer), file.data(), file.size());
  env.Call(ScriptLoadAndStart, 362u, 0u);
  uint32_t thread = gScriptThreadPool.addr;
  env.Call(ScriptDispatch, thread);  // the first turn ends at the yield; each next one starts at the goto
  for (auto _ : state) env.Call(ScriptDispatch, thread);
  state.SetItemsProcessed(int64_t(state.iterations()) * kCommands);
  state.counters["commands/s"] =
      benchmark::Counter(double(state.iterations()) * kCommands, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DispatchSimpleCommands);

}  // namespace
BENCHMARK_MAIN();
