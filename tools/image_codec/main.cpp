// image_codec encode 32|24|palette|plain IN.png OUT   (PNG to an image file)
// image_codec decode IN OUT.png                       (an image file back to PNG)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/image_codec/image_codec.h"

namespace {

// Returns the exit status 1 so that a caller can report and leave in one statement; a wrong
// command line gives 2 instead.
int Fail(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "image_codec: %s: %s\n", what.c_str(), why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarn::tools;
  std::string cmd = argc > 1 ? argv[1] : "";
  std::string error;
  if (cmd == "encode" && argc == 5) {
    std::string f = argv[2];
    // Any unknown name falls through to kPlain8 here, so the check that follows must stay ahead of
    // the first use of form.
    ImageForm form = f == "32"        ? ImageForm::k32
                     : f == "24"      ? ImageForm::k24
                     : f == "palette" ? ImageForm::kPalette8
                                      : ImageForm::kPlain8;
    if (f != "32" && f != "24" && f != "palette" && f != "plain") return Fail(f, "not a form (32, 24, palette, plain)");
    auto picture = ReadPng(argv[3], &error);
    if (!picture) return Fail(argv[3], error);
    auto file = EncodeImageFile(*picture, form, &error);
    if (!file) return Fail(argv[3], error);
    std::ofstream out(argv[4], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
    // A failed open also leaves the stream in a failed state, so this one test covers it as well.
    return out ? 0 : Fail(argv[4], "cannot be written");
  }
  if (cmd == "decode" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return Fail(argv[2], "cannot be read");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto picture = DecodeImageFile(file, &error);
    if (!picture) return Fail(argv[2], error);
    return WritePng(argv[3], *picture, &error) ? 0 : Fail(argv[3], error);
  }
  // Reached for an unknown command and also for a known one with the wrong number of arguments.
  std::fprintf(stderr,
               "usage: image_codec encode 32|24|palette|plain IN.png OUT\n       image_codec decode IN OUT.png\n");
  return 2;
}
