// quarn-data: the game data formats, one subcommand each.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/quarn_data/archive.h"

namespace {

struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);  // arguments after the command's name
};

constexpr Command kCommands[] = {
    {"archive", "pack DIR ARCHIVE TOC | list TOC   packed archives and their tables of contents",
     quarn::data::ArchiveMain},
};

int Help(FILE* to) {
  std::fprintf(to, "usage: quarn-data COMMAND ARGS...\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Help(stderr);
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") return Help(stdout);
  for (const Command& c : kCommands) {
    if (name == c.name) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "quarn-data: unknown command %s\n", name.c_str());
  return Help(stderr);
}
