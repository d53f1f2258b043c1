// Decoding items as the title's loads do: one LZX block of 64 KiB (two frames) after another,
// each with a fresh decoder state, window 128 KiB. The movie and the sound banks decode this
// way every frame they read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "rex/xapi/lzx_decoder.h"
#include "tools/quarn_data/lzx_encoder.h"

namespace {

void BM_LzxDecodeItemBlocks(benchmark::State& state) {
  constexpr size_t kBlock = 0x10000, kBlocks = 8;
  std::vector<uint8_t> data;
  for (uint32_t i = 0; data.size() < kBlock * kBlocks; ++i) {
    std::string line = "line " + std::to_string(i * 2654435761u % 1000) + ": the sea and the forest\n";
    data.insert(data.end(), line.begin(), line.end());
    data.push_back(uint8_t(i * 37));
  }
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t b = 0; b < kBlocks; ++b) blocks.push_back(quarn::lzx::EncodeBlock(data.data() + b * kBlock, kBlock));
  std::vector<uint8_t> out(kBlock);
  int bits = 0;
  rex::xapi::LzxWindowBits(rex::xapi::kLzxDefaultWindow, bits);
  for (auto _ : state) {
    for (auto& block : blocks) {
      size_t produced = 0;
      bool ok = rex::xapi::LzxDecodeBlock(bits, rex::xapi::kLzxDefaultPartition, block.data(), block.size(), out.data(),
                                          out.size(), produced);
      if (!ok || produced != kBlock) state.SkipWithError("a block did not decode");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kBlock * kBlocks));
}
BENCHMARK(BM_LzxDecodeItemBlocks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
