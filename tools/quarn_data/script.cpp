// quarn-data script asm IN OUT | disasm IN | opcodes: the script assembler on files, and the
// command list as docs/script.md shows it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/quarn_data/commands.h"
#include "tools/script_asm/script_asm.h"

namespace {

bool Read(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

}  // namespace

namespace quarn::data {

int ScriptMain(int argc, char** argv) {
  std::string cmd = argc > 0 ? argv[0] : "";
  std::string data;
  if (cmd == "opcodes" && argc == 1) {
    std::fputs(quarn::script_asm::OpcodeTable().c_str(), stdout);
    return 0;
  }
  if (cmd == "asm" && argc == 3 && Read(argv[1], &data)) {
    auto r = quarn::script_asm::Assemble(data);
    for (const auto& e : r.errors) std::fprintf(stderr, "quarn-data script: %s: %s\n", argv[1], e.c_str());
    if (!r.errors.empty()) return 1;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.file.data()), std::streamsize(r.file.size()));
    return out ? 0 : 1;
  }
  if (cmd == "disasm" && argc == 2 && Read(argv[1], &data)) {
    std::string error;
    std::string text = quarn::script_asm::Disassemble(std::vector<uint8_t>(data.begin(), data.end()), &error);
    if (!error.empty()) {
      std::fprintf(stderr, "quarn-data script: %s: %s\n", argv[1], error.c_str());
      return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::fprintf(stderr, "usage: quarn-data script asm IN OUT | disasm IN | opcodes\n");
  return 2;
}

}  // namespace quarn::data
