// The program's entry point: the arguments, the windowed-application context, the
// application from its factory, then its run.
//
// The program ends, with exit code 0, when the title's main thread ends, when its window is
// closed, after --frames frames, or on SIGINT (Ctrl+C) or SIGTERM (a second one while it shuts
// down changes nothing). It ends with 1 when the title cannot start or its main thread dies of
// an error (the log says why) and with 2 after a usage message or a bad setting.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/quarn_app.h"
#include "rex/app/logging.h"

int main(int argc, char** argv) {
  // Blocks of 1 MiB and more (the GL plug-in's texture stores) are mapped apart and go back to
  // the system when freed. Left to itself, glibc raises this threshold at the first such free and
  // keeps the later ones in its arenas, resident, after they are freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Linux hands the arguments over as bytes in the locale's encoding, UTF-8 here.
  std::vector<std::string> args(argv, argv + argc);
  rex::ui::WindowedAppContext context(std::move(args));
  std::unique_ptr<rex::ReXApp> app;
  QuarnAppGetFactory()(&app, context);
  int code = app->Run();
  // The program is ending: a second Ctrl+C (or SIGTERM) changes nothing, and the exit code
  // stays the one of the run. Until here the context turns them into a quit.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  if (app->abandoned()) {
    // A guest thread is still running on guest memory: end without tearing anything down.
    rex::FlushLogging();
    _exit(code);
  }
  app.reset();
  return code;
}
