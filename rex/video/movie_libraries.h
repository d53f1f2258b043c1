#pragma once
// FFmpeg's libraries are opened when the program runs, not linked: with everything they pull in
// (some 150 libraries) they were most of the dynamic loader's work before main, on the path to
// the first picture. The calls rex/video makes are defined in movie_libraries.cpp under their
// own names and go to the opened libraries; the first of them waits until they are open.
#include <string>

namespace rex::video {

// Opens the libraries on a thread of its own, beside the rest of the start-up. Without it the
// first call opens them itself.
void StartOpeningMovieLibraries();

// Whether the libraries are open (opening them first if no one has); `why` says what failed.
bool MovieLibrariesOpen(std::string* why = nullptr);

}  // namespace rex::video
