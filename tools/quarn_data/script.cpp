// quarn-data script asm IN OUT | disasm IN | opcodes: the script assembler on files, and the
// command list as docs/script.md shows it.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/script_asm/script_asm.h"

namespace quarn::data {

// Picks one of three subcommands by name and exact argument count, so a known name with the wrong
// count ends in the usage error just as an unknown one does. Both file commands first load the
// whole input into one byte buffer, and exit with 1 when that fails.
int ScriptMain(int argc, char** argv) {
  std::string cmd = argc > 0 ? argv[0] : "";
  std::vector<uint8_t> bytes;
  if (cmd == "opcodes" && argc == 1) {
    std::fputs(quarn::script_asm::OpcodeTable().c_str(), stdout);
    return 0;
  }
  if (cmd == "asm" && argc == 3) {
    if (!ReadInput("script", argv[1], bytes)) return 1;
    auto r = quarn::script_asm::Assemble(std::string(bytes.begin(), bytes.end()));
    for (const auto& e : r.errors) Fail("script", argv[1], e);
    // The loop above reports each error before this gives up. The output is opened only
    // afterwards, so a failed assembly leaves an existing OUT file untouched.
    if (!r.errors.empty()) return 1;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.file.data()), std::streamsize(r.file.size()));
    return out ? 0 : Fail("script", argv[2], "cannot be written");
  }
  if (cmd == "disasm" && argc == 2) {
    if (!ReadInput("script", argv[1], bytes)) return 1;
    std::string error;
    std::string text = quarn::script_asm::Disassemble(bytes, &error);
    if (!error.empty()) return Fail("script", argv[1], error);
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  return kUsageError;
}

}  // namespace quarn::data
