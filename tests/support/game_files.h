#pragma once
// Game data for the title's file loader: a host folder as the `game:` root and the middleware's
// file layer and stream server brought up over it, as sound start-up leaves them. Restores the services it set.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rex/core/guest.h"
#include "rex/core/service.h"
#include "rex/kernel/kernel_state.h"
#include "rex/xapi/file_system.h"
#include "tests/support/guest_fixture.h"
#include "title/pmw/files/streams.h"
#include "title/pmw/pmw.h"
#include "title/sound/globals.h"

namespace quarn::test {

class GameFiles {
 public:
  // The root text lives in guest scratch memory at `scratch` (64 bytes).
  GameFiles(GuestEnv& env, const std::filesystem::path& root, uint32_t scratch = 0x834FF000)
      : root_(root), kernel_(env.memory()) {
    if (!rex::GetService<rex::kernel::KernelState>()) {
      rex::SetService(&kernel_);
      own_kernel_ = true;
    }
    files_.SetRoot("game", root, true);
    files_.SetRoot("d", root, true);  // the middleware names the game device D:
    rex::SetService<rex::xapi::FileSystem>(&files_);
    env.Call(PmwInitLock);
    env.Call(PmwServerTablesInit);
    env.Call(PmwRingPoolInit);
    env.Call(PmwStreamModuleReset);
    env.Call(PmwFileModuleReset);
    std::memcpy(rex::GuestHost(env.base(), scratch + 8), "game:\\", 7);
    env.Write32(scratch, scratch + 8);
    env.Call(PmwInitFileSystem, scratch);
    // The stream server, which moves directory loads, among the servers the caller runs.
    env.Call(PmwServerAdd, 5, rex::GuestAddressOf(env.base(), PmwStreamServer), 0u, 0u);
  }
  ~GameFiles() {
    rex::SetService<rex::xapi::FileSystem>(nullptr);
    if (own_kernel_) {
      kernel_.Shutdown(std::chrono::seconds(10));
      rex::SetService<rex::kernel::KernelState>(nullptr);
    }
  }
  GameFiles(const GameFiles&) = delete;
  GameFiles& operator=(const GameFiles&) = delete;

  // The sound manager's heap buffers as its start-up allocates them: the five bank heads and the
  // three directory images.
  static void AllocSoundBuffers(GuestEnv& env) {
    for (uint32_t n = 0; n < kSoundBankCount; ++n)
      env.Write32(gSoundBankBuffers.addr + 4 * n, env.heap().Alloc(kSoundBankHeadSectors[n] * kSoundSector, true));
    for (uint32_t k = 0; k < kSoundDirCount; ++k)
      env.Write32(gSoundWorkBuffers.addr + 4 * k, env.heap().Alloc(kSoundDirBufferBytes[k], true));
  }

  // Writes a file under the root (folders made as needed).
  void Put(const std::filesystem::path& rel, const std::vector<uint8_t>& bytes) const {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }

 private:
  std::filesystem::path root_;
  rex::kernel::KernelState kernel_;
  bool own_kernel_ = false;
  rex::xapi::FileSystem files_;
};

}  // namespace quarn::test
