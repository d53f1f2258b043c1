// Commands per second of the dispatch loop on a long assembled loop of simple commands: waits,
// flag sets, tests and waits, and conditional jumps that fall through (goal: at least 50 M a
// second on one core). And the frame of a start-up script that spawns copies of itself past the
// 40 threads, every refused spawn a warning (goal: under 3 ms of title CPU a frame).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "tests/support/built_image.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"
#include "title/script/thread.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "tools/script_asm/script_asm.h"

namespace {

// The file is laid into slot 0's buffer by hand; the start takes it as the loader left it.
uint32_t gFileLength = 0;
quarn::script::ScriptLoaderCalls gLaidFileLoader;
void UseLaidFile(uint32_t length) {
  gFileLength = length;
  gLaidFileLoader.load = [](PPCContext&, uint8_t*) {};
  gLaidFileLoader.length = [](PPCContext&, uint8_t*, uint32_t) { return gFileLength; };
  rex::SetService(&gLaidFileLoader);
}

uint32_t StartLaid(quarn::test::GuestEnv& env, const std::string& text) {
  auto file = quarn::script_asm::Assemble(text).file;
  uint32_t buffer = env.Read32(gScriptFiles.addr);
  std::memcpy(rex::GuestHost(env.base(), buffer), file.data(), file.size());
  UseLaidFile(uint32_t(file.size()));
  return env.Call(ScriptLoadAndStart, 362u, 0u).u32();
}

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
  if (StartLaid(env, text) == 0) return state.SkipWithError("the script did not start");
  uint32_t thread = gScriptThreadPool.addr;
  env.Call(ScriptDispatch, thread);  // the first turn ends at the yield; each next one starts at the goto
  for (auto _ : state) env.Call(ScriptDispatch, thread);
  state.SetItemsProcessed(int64_t(state.iterations()) * kCommands);
  state.counters["commands/s"] =
      benchmark::Counter(double(state.iterations()) * kCommands, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DispatchSimpleCommands);

void BM_SpawnFloodFrame(benchmark::State& state) {
  quarn::test::GuestEnv env;
  quarn::test::LoadBuiltImage(env);
  env.Call(GameAllocState);
  env.Call(ScriptInitThreads);
  if (StartLaid(env, "L0:\n  spawn 0, 0, L0\n  = var[1] += 1\n  yield\n  goto L0\n") == 0) {
    return state.SkipWithError("the script did not start");
  }
  for (int i = 0; i < 3; ++i) env.Call(ScriptRunFrame);  // all 40 threads are out
  for (auto _ : state) env.Call(ScriptRunFrame);         // the time of one frame
}
BENCHMARK(BM_SpawnFloodFrame)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
