// A page of 10,000 characters (17 texts of about 600 entries, the most one text holds) through
// the layout pipeline into a message slot: parse, classify, break, time, place, store (goal:
// the page in at most 1 ms on one core).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "rex/core/guest.h"
#include "tests/support/built_image.h"
#include "title/shell/shell.h"
#include "title/text/text.h"
#include "tools/script_asm/script_asm.h"

namespace {

constexpr int kTexts = 17;

void BM_TextPageIntoASlot(benchmark::State& state) {
  quarn::test::GuestEnv env;
  quarn::test::LoadBuiltImage(env);
  env.Call(GameAllocState);
  env.Call(MsgInit);
  const uint16_t record[22] = {0, 0, 100, 40, 0, 200, 0, 0xFFD0, 32, 32, 1080, 0, 0, 0, 0, 0, 16, 16, 4, 2, 0, 8};
  uint32_t ops = env.heap().Alloc(44, true);
  for (int f = 0; f < 22; ++f) {
    rex::GuestWrite8(env.base(), ops + 2 * f, uint8_t(record[f]));
    rex::GuestWrite8(env.base(), ops + 2 * f + 1, uint8_t(record[f] >> 8));
  }
  env.Call(MsgLayoutLoad, 0u, ops);
  // About 590 characters a text: words, a name, ruby and a size change.
  std::string words = "{name}Alice{/name}";
  while (words.size() < 560) words += "the quick brown fox jumps over the lazy dog, ";
  words += "{ruby}sky{rt}up{/ruby}{size 800}end.";
  auto encoded = quarn::script_asm::EncodeText(words).file;
  std::vector<uint32_t> texts;
  for (int t = 0; t < kTexts; ++t) {
    uint32_t a = env.heap().Alloc(uint32_t(encoded.size()), false);
    std::memcpy(rex::GuestHost(env.base(), a), encoded.data(), encoded.size());
    texts.push_back(a);
  }
  uint64_t characters = 0;
  for (auto _ : state) {
    characters = 0;
    for (int t = 0; t < kTexts; ++t) {
      env.Call(MsgSlotReset, 0u);  // a slot holds one text of 600
      uint32_t steps = env.Call(MsgParseText, texts[t], 0u, 0u);
      env.Call(MsgClassifyChars, 1u);
      env.Call(MsgBreakLines, 1080u);
      env.Call(MsgRevealTiming, steps * 1536);
      env.Call(MsgPlaceMainText, 0u, 0u);
      env.Call(MsgSlotStoreGlyphs, 0u, 0u);
      characters += env.Read32(gMsgCodeCount);
    }
  }
  state.counters["characters/page"] = double(characters);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(characters));
}
BENCHMARK(BM_TextPageIntoASlot)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
