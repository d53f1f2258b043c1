// quarn-data image encode 32|24|palette|plain IN.png OUT   (a PNG picture as an image file)
// quarn-data image decode IN OUT.png                       (an image file back to PNG)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/quarn_data/cli.h"
#include "tools/quarn_data/commands.h"
#include "tools/quarn_data/image_codec.h"

namespace quarn::data {

namespace {

// The qualified call is needed: inside this namespace the two-argument Fail hides the shared one
// with three.
int Fail(const std::string& what, const std::string& why) { return quarn::data::Fail("image", what, why); }

}  // namespace

// The counts include the verb: encode takes a form, an input and an output, making 4, and decode
// makes 3. Any other shape falls through to the usage error.
int ImageMain(int argc, char** argv) {
  using namespace quarn::tools;
  std::string cmd = argc > 0 ? argv[0] : "";
  std::string error;
  if (cmd == "encode" && argc == 4) {
    std::string f = argv[1];
    // Plain is preset, so the last test in the chain only has to reject unknown words.
    ImageForm form = ImageForm::kPlain8;
    if (f == "32") {
      form = ImageForm::k32;
    } else if (f == "24") {
      form = ImageForm::k24;
    } else if (f == "palette") {
      form = ImageForm::kPalette8;
    } else if (f != "plain") {
      return Fail(f, "not a form (32, 24, palette, plain)");
    }
    auto picture = ReadPng(argv[2], &error);
    if (!picture) return Fail(argv[2], error);
    auto file = EncodeImageFile(*picture, form, &error);
    // Names the input, because encoding fails on the picture itself, such as too many colours for
    // a palette.
    if (!file) return Fail(argv[2], error);
    // Opened only after reading and encoding succeed, so a failure there leaves an existing output
    // alone.
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
    return out ? 0 : Fail(argv[3], "cannot be written");
  }
  if (cmd == "decode" && argc == 3) {
    std::vector<uint8_t> file;
    if (!ReadInput("image", argv[1], file)) return 1;
    auto picture = DecodeImageFile(file, &error);
    if (!picture) return Fail(argv[1], error);
    return WritePng(argv[2], *picture, &error) ? 0 : Fail(argv[2], error);
  }
  return kUsageError;
}

}  // namespace quarn::data
