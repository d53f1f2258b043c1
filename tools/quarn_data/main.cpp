// quarn-data: the game data formats, one subcommand each.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/build_info.h"
#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"

namespace {

// One row of the command table, which serves both for finding a command and for printing help, so
// a new subcommand needs nothing here but its row.
struct Command {
  const char* name;
  // Begins with the command's own name, because it is printed straight after "usage: quarn-data ".
  // Further forms and the indented explanations follow on lines of their own, and the last line
  // has no newline since the printing code adds it.
  const char* usage;
  // The result becomes the exit code of the program. kUsageError also makes main print this row's
  // usage.
  int (*run)(int argc, char** argv);  // arguments after the command's name
};

// Help lists the rows in this order. The lookup takes the first row whose name matches, so a
// second row of the same name would never run.
constexpr Command kCommands[] = {
    {"xex", "xex OUTPUT\n      writes the title image (default.xex)", quarn::data::XexMain},
    {"lzx",
     "lzx [--block-size N] [--window-bits 15..21] [--partition N] [--uncompressed] IN OUT\n"
     "      writes IN as a compressed item",
     quarn::data::LzxMain},
    {"archive",
     "archive pack DIR ARCHIVE TOC\n      packs the files of DIR into an archive and its table of contents\n"
     "archive list TOC\n      lists a table of contents as the title's directory loader reads it",
     quarn::data::ArchiveMain},
    {"image",
     "image encode 32|24|palette|plain IN.png OUT\n      writes a PNG picture as an image file of that form\n"
     "image decode IN OUT.png\n      reads an image file back to PNG as the title decodes it",
     quarn::data::ImageMain},
    {"script",
     "script asm IN OUT\n      assembles script text into a script file\n"
     "script disasm IN\n      writes a script file back as text\n"
     "script opcodes\n      lists the commands as docs/script.md shows them",
     quarn::data::ScriptMain},
    {"sound",
     "sound encode [--format own|chunked|tagged|au|aiff] [--samples 16|8|mulaw|split] [--version 3|4|5]\n"
     "             [--key none|fixed|count] [--loop START END] [--raw RATE CHANNELS] IN OUT\n"
     "      writes a WAV (16-bit PCM) or raw (16-bit big-endian) input in one of the title's sound layouts; a\n"
     "      loop's START and END (exclusive) are multiples of 32 samples; --samples: 8 for chunked, au and\n"
     "      aiff, mulaw for au, split (a stereo frame's low bytes, then its high bytes) for chunked\n"
     "sound info FILE\n      prints what the title's identification and header readers find\n"
     "sound decode FILE OUT\n      writes the samples the title's decoders give, interleaved 16-bit big-endian\n"
     "sound play FILE [--capture OUT.wav]\n"
     "      plays the file through the title's players to the audio device, or to a WAV file of the mixer's\n"
     "      output (a loop is played once)\n"
     "sound tone [--gate MS] [--right HZ] HZ MILLISECONDS RATE OUT\n"
     "      writes a sine tone (with --gate, bursts of MS apart) as raw samples for encode --raw RATE 1; with\n"
     "      --right, a stereo tone with HZ on its right channel, for encode --raw RATE 2",
     quarn::data::SoundMain},
    {"movie",
     "movie write [--frames N] [--fps N] [--size WxH] [--tone HZ] OUT\n"
     "      writes a movie (MPEG-4 pictures of two colours, a sine tone; --tone 0: no sound) of the form the\n"
     "      movie player reads\n"
     "movie info FILE\n      plays a movie through the title's movie functions and says what it showed and sounded",
     quarn::data::MovieMain},
    {"bank",
     "bank build [--untagged] OUT ENTRY...\n      writes a bank of the entries, each lzx:FILE (a compressed item), "
     "raw:FILE or empty (a number kept free)\n"
     "bank list [--bank 0-4] BANK\n      lists a bank as the title's loader reads it as that bank",
     quarn::data::BankMain},
    {"sheet",
     "sheet glyphs [--fonts DIR] [--png OUT.png] [--widths OUT.inc] OUT\n"
     "      renders the glyph sheet as an image file (and the glyph widths the title image carries)\n"
     "sheet window [--png OUT.png] OUT\n"
     "      draws the window sheet: every cell of the windows and the status icons\n"
     "sheet interface [--fonts DIR] [--png OUT.png] OUT\n"
     "      draws the interface sheet of texture slot 30: the window sheet and every cell of the dialog box\n"
     "      and the cursor menu\n"
     "sheet menu [--fonts DIR] [--png OUT.png] OUT\n"
     "      draws the menu overlay's sheet of texture slot 9: its panels and labelled buttons\n"
     "sheet menubase [--png OUT.png] PICTURE.png OUT\n"
     "      makes the menu overlay's base picture of texture slot 4 from a 1280 x 720 picture\n"
     "sheet saves [--fonts DIR] [--png OUT.png] OUT\n"
     "      draws the common sheet of texture slot 33 for the thumbnail grid of saves and the backdrop's frame\n"
     "sheet collection|stats|sounds [--fonts DIR] [--png OUT.png] OUT\n"
     "      draws the collection's, the statistics' or the sound list's own sheet of texture slot 33\n"
     "sheet soundpictures [--fonts DIR] [--png OUT.png] OUT\n"
     "      draws the sound list's picture atlas of texture slot 8\n"
     "sheet gallery [--fonts DIR] [--png OUT.png] OUT\n"
     "      draws the picture gallery's sheet of texture slot 33\n"
     "sheet gallerythumbs [--fonts DIR] [--png OUT.png] PICTURE.png OUT\n"
     "      draws the gallery's thumbnail sheet of texture slot 6, PICTURE in the first cell's thumbnail\n"
     "sheet options [--fonts DIR] [--png OUT.png] OUT\n"
     "      draws the options screen's sheet of texture slot 33: the frame with the rows' names, switches, markers\n"
     "sheet backdrop [--png OUT.png] PICTURE.png OUT\n"
     "      makes the backdrop sheet of texture slot 34: a 1280 x 720 picture and the line-scan style's ornaments\n"
     "sheet gradient [--fonts DIR] [--png OUT.png] OUT\n"
     "      draws the backdrop sheet of texture slot 34 for the gradient style: its panels and ornament\n"
     "sheet panel [--fonts DIR] [--png OUT.png] OUT\n"
     "      draws the backdrop sheet of texture slot 34 for the panel style: its panels, bands and ornament",
     quarn::data::SheetMain},
    {"parts",
     "parts write [--sheet WxH] TEXT OUT\n      writes a multi-part texture's part list from its text form and lists "
     "it "
     "as the title reads it\n"
     "parts list [--sheet WxH] FILE\n      lists a part list as the title's ScenePartsSet reads it",
     quarn::data::PartsMain},
    {"map",
     "map write [--tiles C R] [--sub X Y W H]... W H OUT\n      writes a tile map of W x H cells (naming C x R tiles "
     "of a sheet, 16 x 4 unless\n      given) with sub-maps over it\n"
     "map read FILE\n      lists a tile map as the title's header reader and window cut read it",
     quarn::data::MapMain},
    {"levels",
     "levels write VOICE... OUT\n      writes the voice level table of the voice files (sound s the s-th), measured "
     "from their samples\n"
     "levels list FILE\n      lists a voice level table as the title's SoundGetChannelLevel reads it",
     quarn::data::LevelsMain},
};

// Prints the usage of every command to the given stream and also picks the exit code, so callers
// can return its result directly.
int Help(FILE* to) {
  std::fprintf(to, "usage: quarn-data COMMAND ARGS...\n       quarn-data --version\n\n");
  for (const Command& c : kCommands) std::fprintf(to, "%s\n", c.usage);
  // Help that was asked for goes to stdout and counts as success. Help shown because the command
  // was missing or unknown goes to stderr and gives 2, so a script notices the mistake and its
  // piped output stays free of usage text.
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before argv[1] is read, as there is no such argument when the program is started
  // bare.
  if (argc < 2) return Help(stderr);
  // Held as a std::string so that the comparisons below look at the text and not at pointers.
  std::string name = argv[1];
  // These words are matched before the table is searched, so a command called help could not be
  // reached.
  if (name == "--help" || name == "-h" || name == "help") return Help(stdout);
  if (name == "--version") {
    std::printf("%s\n", QuarnVersionLine("quarn-data").c_str());
    return 0;
  }
  for (const Command& c : kCommands) {
    // The whole name must match, case included; shortened names are not accepted.
    if (name != c.name) continue;
    // Help is looked for among all the command's arguments before it runs, so "lzx IN OUT --help"
    // prints the usage and writes nothing. It also means that no command can take a file named -h
    // as an argument.
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
        std::printf("usage: quarn-data %s\n", c.usage);
        return 0;
      }
    }
    // The command sees only its own arguments, with the first of them as argv[0] and not a program
    // name. For "quarn-data levels list FILE", argc is 4 and LevelsMain gets 2 arguments, "list"
    // and FILE. The count can be 0, so a command has to check it before looking at argv[0].
    int code = c.run(argc - 2, argv + 2);
    // Lets a command such as LzxMain just return kUsageError and leave the message to the table.
    // Other failures pass through without the usage text, since the command line itself was fine.
    if (code == quarn::data::kUsageError) std::fprintf(stderr, "usage: quarn-data %s\n", c.usage);
    return code;
  }
  // Reached only when no row matched, as a match always returns from inside the loop. The unknown
  // name is printed ahead of the long list.
  std::fprintf(stderr, "quarn-data: unknown command %s\n", name.c_str());
  return Help(stderr);
}
