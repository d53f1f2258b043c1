// A script file as the file loader lays it into slot 0 (the rest of the buffer zero), started
// as the start-up starts it and run for 120 frames. The loading commands read a small data root
// the target writes at start (two good scripts; 365 is missing, so its reads fail): each read is
// busy for one poll, then in or failed. The image, sound and save commands reach null graphics,
// a silent audio engine and save packages in a temporary folder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "rex/audio/audio_system.h"
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log_sinks.h"
#include "rex/gpu/graphics_system.h"
#include "rex/xapi/file_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/null_graphics.h"
#include "title/render2d/render2d.h"
#include "title/script/globals.h"
#include "title/script/script.h"
#include "title/script/script_internal.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"
#include "tools/script_asm/script_asm.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFrames = 120;

struct Env {
  quarn::test::GuestEnv env;
  uint8_t* base = env.base();
  // The shell's pointer words as the state set-up left them; a script may write any guest word,
  // so each input starts from these again.
  uint32_t files[kScriptFileSlots];
  uint32_t vars, flags;
  fs::path root = fs::temp_directory_path() / ("quarn-fuzz-script-" + std::to_string(::getpid()));
  const uint8_t* input = nullptr;
  size_t inputSize = 0;
  int polls = 0;       // of the read under way
  bool found = false;  // its file was there
  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
  std::unique_ptr<rex::audio::AudioSystem> audio;
  std::unique_ptr<rex::xapi::FileSystem> saves;
  quarn::script::ScriptLoaderCalls calls;  // the loader, scripted from the input

  Env() {
    gfx = quarn::test::InstallNullGraphics();
    audio = rex::audio::Install(env.memory(), {false, false});
    rex::xapi::FileSystemRoots roots;
    for (const char* d : {"game", "update", "cache", "user"}) fs::create_directories(root / d);
    roots.game_data_root = root / "game";
    roots.update_data_root = root / "update";
    roots.cache_root = root / "cache";
    roots.user_data_root = root / "user";
    saves = rex::xapi::InstallFileSystem(roots);
    quarn::test::LoadBuiltImage(env);
    env.Call(DrawInit, 1u);
    env.Call(GameAllocState);
    env.Call(GameSaveInit);
    for (int s = 0; s < kScriptFileSlots; ++s) files[s] = env.Read32(gScriptFiles.addr + 4 * s);
    vars = env.Read32(gScriptVars);
    flags = env.Read32(gGameFlags);
    fs::create_directories(root / "script");
    Write(363, "start:\n  chainload 364, 1\nsub:\n  = var[103] = 1\nn:\n  loop n, 3\n  return\n");
    Write(364, "start:\n  end\nchained:\n  = var[106] = word[5]\n  yield\n  goto chained\n");
    rex::SetService(&calls);
    calls.load = Load;
    calls.start = Start;
    calls.poll = Poll;
    calls.disc_error = [](PPCContext&, uint8_t*) {};
    calls.length = Length;
    // Under fuzzing a frame's scripts and a turn stop at a hundredth of the game's budgets, and
    // only errors are formatted, into no sink: the log of a hostile input is not what is tested.
    quarn::script::SetFrameBudget(quarn::script::kScriptFrameBudget / 100);
    quarn::script::SetTurnBudget(quarn::script::kScriptTurnBudget / 100);
    rex::log::SetSinks({}, rex::log::Level::kError);
  }
  void Write(int n, const char* text) {
    auto file = quarn::script_asm::Assemble(text).file;
    std::ofstream(root / "script" / (std::to_string(n) + ".qsc"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  static Env* Get();
  // The start-up file is the input (cut to the buffer, as the load leaves it); the others are
  // the data root's.
  static uint32_t Length(PPCContext&, uint8_t* base, uint32_t name) {
    Env* e = Get();
    std::string n = reinterpret_cast<const char*>(rex::GuestHost(base, name));
    n = n.substr(n.rfind('\\') + 1);
    if (n == "362.qsc") return uint32_t(std::min<size_t>(e->inputSize, kScriptFileBytes));
    std::error_code ec;
    auto size = fs::file_size(e->root / "script" / n, ec);
    return ec ? 0 : uint32_t(size);
  }
  static void Load(PPCContext& ctx, uint8_t* base) {
    rex::Args a(ctx, base);
    Env* e = Get();
    std::memset(rex::GuestHost(base, a.u32(2)), 0, kScriptFileBytes);
    if (e->inputSize) {
      std::memcpy(rex::GuestHost(base, a.u32(2)), e->input, std::min<size_t>(e->inputSize, kScriptFileBytes));
    }
  }
  // "game:\script\NNN.qsc" from the data root, whole sectors as the loader writes them.
  static void Start(PPCContext& ctx, uint8_t* base) {
    rex::Args a(ctx, base);
    Env* e = Get();
    std::string name = reinterpret_cast<const char*>(rex::GuestHost(base, a.u32(1)));
    std::ifstream in(e->root / "script" / name.substr(name.rfind('\\') + 1), std::ios::binary);
    e->found = in.is_open();
    std::vector<char> data(std::istreambuf_iterator<char>(in), {});
    if (!data.empty()) {
      std::memcpy(rex::GuestHost(base, a.u32(2)), data.data(), std::min<size_t>(data.size(), kScriptFileBytes));
    }
    e->polls = 0;
  }
  static void Poll(PPCContext& ctx, uint8_t*) {
    Env* e = Get();
    rex::Return(ctx, e->polls++ == 0 ? 1u : e->found ? 0u : 2u);
  }
};

Env* Env::Get() {
  static Env* e = new Env();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Env* e = Env::Get();
  for (int s = 0; s < kScriptFileSlots; ++s) e->env.Write32(gScriptFiles.addr + 4 * s, e->files[s]);
  e->env.Write32(gScriptVars, e->vars);
  e->env.Write32(gGameFlags, e->flags);
  for (const auto& g : {gScriptFileLoadState, gScriptFileLoadRetries, gScriptChainLoadState, gScriptChainLoadRetries,
                        gScriptImageLoadState, gScriptImageLoadRetries, gScriptThumbLoadState, gScriptThumbLoadRetries,
                        gScriptLevelLoadState, gScriptLevelLoadRetries, gScriptLevelDecompressing}) {
    e->env.Write32(g.addr, 0);
  }
  e->env.Write32(e->vars + 4 * quarn::script::kScriptLoadOwnerVar, 0);
  e->input = data;
  e->inputSize = size;
  e->env.Call(ScriptInitThreads);
  e->env.Call(ScriptLoadAndStart, 362u, 0u);
  for (int f = 0; f < kFrames; ++f) {
    e->env.Call(ScriptRunFrame);
    e->env.Call(ScriptCollectDisplayThreads);
    e->env.Call(ScriptSortDisplayThreads);
  }
  return 0;
}
