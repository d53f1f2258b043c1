#pragma once
// Packed archives: the archive opens with its table of contents (tag, file count, then one
// {byte offset, byte size} pair per file, little-endian) padded to whole sectors, and the
// files follow one another, each padded to whole sectors. The table file beside it holds the
// same table alone.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarn::data {

inline constexpr uint32_t kArchiveSector = 2048;
inline constexpr char kArchiveTag[4] = {'Q', 'A', 'R', 0};
inline constexpr uint32_t kArchiveMaxFiles = 65535;
// The game's directory images count each file in 16-bit sectors.
inline constexpr uint64_t kArchiveMaxFileBytes = uint64_t(0xFFFF) * kArchiveSector;

// The table of files of these sizes, laid after a table of their count rounded up to sectors.
std::vector<uint8_t> ArchiveTable(const std::vector<uint32_t>& sizes);

struct PackedFile {
  std::string name;
  uint32_t size = 0;
};

// Packs the regular files directly in `dir`, in name order, into `archive` and writes the
// table to `toc`. False with a message in `error` when a file cannot be read or would not fit.
bool PackArchive(const std::filesystem::path& dir, const std::filesystem::path& archive,
                 const std::filesystem::path& toc, std::vector<PackedFile>& files, std::string& error);

struct ListedFile {
  uint32_t index = 0;
  uint32_t size = 0;          // bytes
  uint32_t start_sector = 0;  // from the start of the archive
  uint32_t sectors = 0;
};

// Reads `table` back through the title's own directory loader and lookups on a guest memory.
// False with a message when the loader refuses it (in the game's form, 16-bit sector counts,
// as well as with byte sizes).
bool ListArchiveTable(const std::vector<uint8_t>& table, std::vector<ListedFile>& files, std::string& error);

}  // namespace quarn::data
