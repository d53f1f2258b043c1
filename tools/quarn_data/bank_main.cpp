// quarn-data bank build [--untagged] OUT ENTRY...   (ENTRY: lzx:FILE, raw:FILE or empty)
// quarn-data bank list [--bank N] BANK
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/quarn_data/bank.h"
#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/file_bytes.h"
#include "tools/quarn_data/lzx_encoder.h"

namespace quarn::data {
namespace {

// The loader decompresses one block a frame: blocks of 128 KiB bring a full-screen picture in
// within half a second and keep each frame's share small.
constexpr uint32_t kItemBlockBytes = 0x20000;

// Prints nothing itself, since the usage text follows from the returned code.
int Usage() { return kUsageError; }

// The flag may stand anywhere among the arguments. Of the rest, the first is the output path and
// the others become entries in order, so args[1] is entry 0. The output is opened only once the
// bank is built, so a bad entry leaves an existing file untouched.
int Build(int argc, char** argv) {
  bool tagged = true;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--untagged") {
      tagged = false;
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 2) return Usage();
  std::vector<BankEntry> entries;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& item = args[i];
    if (item == "empty") {
      // Keeps the number occupied, so the entries after it do not shift down.
      entries.push_back({{}, true});
      continue;
    }
    size_t colon = item.find(':');
    // Splits at the first colon, so raw:a:b names the file a:b. With no colon the kind is empty
    // and the next test returns before colon + 1 is used.
    std::string kind = colon == std::string::npos ? "" : item.substr(0, colon);
    if (kind != "lzx" && kind != "raw") return Usage();
    std::vector<uint8_t> bytes;
    if (!ReadInput("bank", item.substr(colon + 1), bytes)) return 1;
    // Only lzx entries are encoded here; raw bytes go in unchanged. A raw file of no bytes is
    // refused later by BuildBank, as only the word empty makes an empty entry.
    if (kind == "lzx") bytes = lzx::EncodeItem(bytes.data(), bytes.size(), kItemBlockBytes);
    entries.push_back({std::move(bytes)});
  }
  std::vector<uint8_t> bank;
  std::string error;
  if (!BuildBank(entries, tagged, bank, error)) {
    std::fprintf(stderr, "quarn-data bank: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(args[0], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bank.data()), std::streamsize(bank.size()));
  if (!out) {
    std::fprintf(stderr, "quarn-data bank: cannot write %s\n", args[0].c_str());
    return 1;
  }
  return 0;
}

// Takes one path and an optional bank number; a second path is a usage error.
int List(int argc, char** argv) {
  uint32_t slot = 0;
  std::string path;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--bank" && i + 1 < argc) {
      // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. The range is checked in
      // ListBank.
      slot = uint32_t(std::strtoul(argv[++i], nullptr, 0));
    } else if (path.empty()) {
      path = a;
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();
  std::vector<uint8_t> bank;
  if (!ReadInput("bank", path, bank)) return 1;
  ListedBank listed;
  std::string error;
  // The result is held until after the printing, so entries read before a failing one are still
  // shown.
  bool ok = ListBank(bank, slot, listed, error);
  std::printf("%s, head %u bytes\n", listed.tagged ? "tagged" : "untagged", listed.head_bytes);
  for (const auto& e : listed.entries) {
    if (e.sectors == 0) {
      std::printf("%5u  empty\n", e.index);
      continue;
    }
    std::printf("%5u  sector %6u  %5u sectors  %s %u bytes\n", e.index, e.first_sector, e.sectors,
                e.compressed ? "lzx" : "raw", e.size);
  }
  if (!ok) {
    return Fail("bank", path, error);
  }
  return 0;
}

}  // namespace

// argv[0] is the verb here, not the program name, and is dropped before the handler runs. The
// count is tested first because argv[0] may not exist.
int BankMain(int argc, char** argv) {
  if (argc < 1) return Usage();
  std::string verb = argv[0];
  if (verb == "build") return Build(argc - 1, argv + 1);
  if (verb == "list") return List(argc - 1, argv + 1);
  return Usage();
}

}  // namespace quarn::data
