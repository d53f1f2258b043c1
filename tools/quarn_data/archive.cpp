/*
 * Packs the regular files of a folder into one sector-aligned archive with a separate copy of its
 * table, and lists such a table. ArchiveMain picks the verb; for packing, PackArchive reads the
 * files in sorted order and has ArchiveTable work out their offsets from the sizes alone. The
 * contents are then appended with the same rounding, which is what makes the offsets in the table
 * true. Both results are written under a temporary name and renamed into place.
 */
#include "tools/quarn_data/archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"

namespace quarn::data {
namespace fs = std::filesystem;

namespace {

// Writes the low byte first whatever the host's byte order; out must already reach at + 4 bytes.
void PutLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Rounds up to whole sectors: 0 stays 0, 1 gives one sector, and an exact multiple is unchanged.
uint64_t RoundUp(uint64_t n) { return (n + kArchiveSector - 1) / kArchiveSector * kArchiveSector; }

bool WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  fs::path tmp = path;
  // The temporary file sits beside the target, so a failed write leaves an existing target as it
  // was. The inner block closes the stream before the rename.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
      error = "cannot write " + tmp.string();
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    error = "cannot write " + path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

int Usage() { return kUsageError; }

}  // namespace

// Builds the tag, the file count and one offset and size pair per file, all 32-bit. Three files
// give 8 + 24 = 32 bytes, with file 1's offset at byte 16 and its size at 20.
std::vector<uint8_t> ArchiveTable(const std::vector<uint32_t>& sizes) {
  std::vector<uint8_t> table(8 + 8 * sizes.size());
  std::memcpy(table.data(), kArchiveTag, 4);
  PutLE32(table, 4, uint32_t(sizes.size()));
  uint64_t offset = RoundUp(table.size());
  for (size_t k = 0; k < sizes.size(); ++k) {
    PutLE32(table, 8 + 8 * k, uint32_t(offset));
    PutLE32(table, 12 + 8 * k, sizes[k]);
    // An empty file adds no sector, so the file after it gets the same offset.
    offset += RoundUp(sizes[k]);
  }
  return table;
}

// Adds to files as it reads, so after a failure the list may hold only the files read so far.
bool PackArchive(const fs::path& dir, const fs::path& archive, const fs::path& toc, std::vector<PackedFile>& files,
                 std::string& error) {
  std::error_code ec;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  if (ec) {
    error = "cannot read the folder " + dir.string() + ": " + ec.message();
    return false;
  }
  // Directory iteration has no defined order; sorting ties each file's index in the archive to its
  // name.
  std::sort(paths.begin(), paths.end());
  if (paths.size() > kArchiveMaxFiles) {
    error = "more than " + std::to_string(kArchiveMaxFiles) + " files in " + dir.string();
    return false;
  }
  std::vector<std::vector<uint8_t>> contents;
  std::vector<uint32_t> sizes;
  for (const fs::path& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Catches a file that could not be opened: the stream has failed without reaching its end. An
    // empty file passes.
    if (!in.eof() && !in) {
      error = "cannot read " + p.string();
      return false;
    }
    if (bytes.size() > kArchiveMaxFileBytes) {
      error = p.string() + " is larger than a directory image can count (" + std::to_string(kArchiveMaxFileBytes) +
              " bytes)";
      return false;
    }
    files.push_back({p.filename().string(), uint32_t(bytes.size())});
    sizes.push_back(uint32_t(bytes.size()));
    contents.push_back(std::move(bytes));
  }
  std::vector<uint8_t> table = ArchiveTable(sizes);
  std::vector<uint8_t> out = table;
  // The padding here and after each file must match the RoundUp steps in ArchiveTable, or the
  // stored offsets would point at the wrong data.
  out.resize(RoundUp(out.size()));
  for (const auto& bytes : contents) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.resize(RoundUp(out.size()));
  }
  // Offsets are cut to 32 bits in the table, so a larger archive is refused before anything is
  // written.
  if (out.size() > 0xFFFFFFFFull) {
    error = "the archive would pass 4 GiB";
    return false;
  }
  // The archive holds the table padded to a sector, the toc file the bare table, written only once
  // the archive is in place.
  return WriteAll(archive, out, error) && WriteAll(toc, table, error);
}

int ArchiveMain(int argc, char** argv) {
  if (argc < 1) return Usage();
  std::string verb = argv[0];
  std::string error;
  if (verb == "pack" && argc == 4) {
    std::vector<PackedFile> files;
    if (!PackArchive(argv[1], argv[2], argv[3], files, error)) {
      std::fprintf(stderr, "quarn-data archive pack: %s\n", error.c_str());
      return 1;
    }
    // The number printed first is the file's position in the table.
    for (size_t k = 0; k < files.size(); ++k) std::printf("%5zu %10u %s\n", k, files[k].size, files[k].name.c_str());
    return 0;
  }
  if (verb == "list" && argc == 2) {
    std::vector<uint8_t> table;
    if (!ReadInput("archive list", argv[1], table)) return 1;
    std::vector<ListedFile> files;
    if (!ListArchiveTable(table, files, error)) {
      return Fail("archive list", argv[1], error);
    }
    std::printf("%5s %10s %10s %8s\n", "index", "bytes", "sector", "sectors");
    for (const auto& f : files) std::printf("%5u %10u %10u %8u\n", f.index, f.size, f.start_sector, f.sectors);
    return 0;
  }
  return Usage();
}

}  // namespace quarn::data
