#pragma once
// The platform's file system over folders of a test's own: game, update, cache and user data
// under one root, installed as the service, with users 0 to 3 signed in to the content store.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "rex/xapi/content.h"
#include "rex/xapi/file_system.h"

namespace quarn::test {

// User 0's profile; with distinct profiles user n has kTestXuid + n, else all four share it.
constexpr uint64_t kTestXuid = 0xE000000012345678ull;

// The game data is read from `game` when one is given, else from root/game (made here).
inline std::unique_ptr<rex::xapi::FileSystem> InstallFolderFileSystem(const std::filesystem::path& root,
                                                                      bool distinct_profiles,
                                                                      std::optional<std::filesystem::path> game = {}) {
  if (!game) std::filesystem::create_directories(root / "game");
  rex::xapi::FileSystemRoots roots;
  roots.game_data_root = game ? *game : root / "game";
  roots.update_data_root = root / "update";
  roots.cache_root = root / "cache";
  roots.user_data_root = root / "user";
  auto fs = rex::xapi::InstallFileSystem(roots);
  fs->content()->user_xuid = [distinct_profiles](uint32_t user) -> std::optional<uint64_t> {
    if (user > 3) return std::nullopt;
    return kTestXuid + (distinct_profiles ? user : 0);
  };
  return fs;
}

}  // namespace quarn::test
