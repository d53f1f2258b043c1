// A script file as the file loader lays it into slot 0 (the rest of the buffer zero), started
// as the start-up starts it and run for 120 frames. The commands reach null graphics, a silent
// audio engine and save packages in a temporary folder.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "rex/audio/audio_system.h"
#include "rex/core/guest.h"
#include "rex/gpu/graphics_system.h"
#include "rex/xapi/file_system.h"
#include "tests/support/built_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_dir.h"
#include "title/render2d/render2d.h"
#include "title/script/script.h"
#include "title/shell/globals.h"
#include "title/shell/shell.h"

namespace {

constexpr int kFrames = 120;

struct Env {
  quarn::test::GuestEnv env;
  uint8_t* base = env.base();
  // The shell's pointer words as the state set-up left them; a script may write any guest word,
  // so each input starts from these again.
  uint32_t files[kScriptFileSlots];
  uint32_t vars, flags;

  std::unique_ptr<rex::gpu::GraphicsSystem> gfx;
  std::unique_ptr<rex::audio::AudioSystem> audio;
  quarn::test::TempDir dir{"quarn-fuzz-script"};
  std::unique_ptr<rex::xapi::FileSystem> fs;

  Env() {
    rex::gpu::GraphicsOptions o;
    o.plugin = "null";
    o.pace_presents = false;
    o.overlays = false;
    gfx = rex::gpu::Install(std::move(o));
    audio = rex::audio::Install(env.memory(), {false, false});
    rex::xapi::FileSystemRoots roots;
    for (const char* d : {"game", "update", "cache", "user"}) std::filesystem::create_directories(dir.path() / d);
    roots.game_data_root = dir.path() / "game";
    roots.update_data_root = dir.path() / "update";
    roots.cache_root = dir.path() / "cache";
    roots.user_data_root = dir.path() / "user";
    fs = rex::xapi::InstallFileSystem(roots);
    quarn::test::LoadBuiltImage(env);
    env.Call(DrawInit, 1u);
    env.Call(GameAllocState);
    env.Call(GameSaveInit);
    for (int s = 0; s < kScriptFileSlots; ++s) files[s] = env.Read32(gScriptFiles.addr + 4 * s);
    vars = env.Read32(gScriptVars);
    flags = env.Read32(gGameFlags);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* e = new Env();
  for (int s = 0; s < kScriptFileSlots; ++s) e->env.Write32(gScriptFiles.addr + 4 * s, e->files[s]);
  e->env.Write32(gScriptVars, e->vars);
  e->env.Write32(gGameFlags, e->flags);
  uint8_t* buffer = rex::GuestHost(e->base, e->files[0]);
  std::memset(buffer, 0, kScriptFileBytes);
  std::memcpy(buffer, data, std::min<size_t>(size, kScriptFileBytes));
  e->env.Call(ScriptInitThreads);
  e->env.Call(ScriptLoadAndStart, 362u, 0u);  // the loader's stand-in leaves the buffer as laid
  for (int f = 0; f < kFrames; ++f) {
    e->env.Call(ScriptRunFrame);
    e->env.Call(ScriptCollectDisplayThreads);
    e->env.Call(ScriptSortDisplayThreads);
  }
  return 0;
}
