// The save file's write as the title makes it: one synchronous WriteFile of the whole 6 MiB
// image into a file made new for it, then a flush to the disk (the save's commit syncs its file)
// and the close. A new file's pages are fresh each time, as the save's temporary file's are. The
// CPU column is the writing thread's cost; the wall column holds the waits for the disk. Both
// move with how long ago the memory the kernel hands out was last used: the first run after a
// quiet spell pays the most.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "rex/kernel/object.h"
#include "rex/xapi/xapi.h"
#include "tests/support/folder_file_system.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kSaveBytes = 6389510;
constexpr uint32_t kGenericWrite = 0x40000000, kCreateAlways = 2, kAttrNormal = 0x80;

// `data_bytes`: the image's first bytes that are not zero; the rest are zeros.
void SaveFileWrite(benchmark::State& state, uint32_t data_bytes) {
  quarn::test::GuestEnv env;
  quarn::test::TempDir dir("quarn-bench-save");
  auto fsys = quarn::test::InstallFolderFileSystem(dir.path(), false);
  uint32_t image = env.heap().Alloc(kSaveBytes, false, 16), path = env.heap().Alloc(64, true, 16),
           done = env.heap().Alloc(4, true, 16);
  for (uint32_t i = 0; i < kSaveBytes; ++i) {
    rex::GuestHost(env.base(), image)[i] = i < data_bytes ? uint8_t(i * 2654435761u >> 11) : 0;
  }
  int n = 0;
  for (auto _ : state) {
    std::string name = "cache:\\save" + std::to_string(n++) + ".bin";
    std::memcpy(rex::GuestHost(env.base(), path), name.c_str(), name.size() + 1);
    uint32_t h = env.Call(CreateFileA, path, kGenericWrite, 0u, 0u, kCreateAlways, kAttrNormal, 0u);
    uint32_t ok = env.Call(WriteFile, h, image, kSaveBytes, done, 0u);
    ok = ok && env.Call(FlushFileBuffers, h).u32();
    rex::kernel::Handles().Close(h);
    if (!ok || env.Read32(done) != kSaveBytes) state.SkipWithError("the save file was not written whole");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSaveBytes);
}
void BM_SaveFileWrite(benchmark::State& state) { SaveFileWrite(state, kSaveBytes); }
// The sample's save image: 4 of its 1,560 blocks hold data.
void BM_SaveFileWriteSampleImage(benchmark::State& state) { SaveFileWrite(state, 16384); }

BENCHMARK(BM_SaveFileWrite)->Unit(benchmark::kMillisecond)->Iterations(24);
BENCHMARK(BM_SaveFileWriteSampleImage)->Unit(benchmark::kMillisecond)->Iterations(24);

}  // namespace

BENCHMARK_MAIN();
