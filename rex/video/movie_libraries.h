#pragma once
// FFmpeg's libraries are opened when the program runs, not linked: with everything they pull in
// (some 100 libraries) they were most of the dynamic loader's work before main, on the path to
// the first picture, where nothing else could run beside them. The calls rex/video makes are
// defined in movie_libraries.cpp under their own names and go to the opened libraries; the first
// of them opens the libraries unless MovieLibrariesOpen has.
#include <string>

namespace rex::video {

// Opens the libraries once (later calls, from any thread, wait for the first) and says whether
// they are open; `why` says what failed.
bool MovieLibrariesOpen(std::string* why = nullptr);

}  // namespace rex::video
