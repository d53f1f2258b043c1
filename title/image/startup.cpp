// The title's start-up routine: what the console SDK's start-up code does before GameMain.
#include "rex/core/call.h"
#include "rex/core/guest.h"
#include "rex/core/log.h"
#include "rex/crt/crt.h"
#include "rex/xapi/heap.h"
#include "title/image/image.h"
#include "title/shell/shell.h"

namespace {
constexpr char kProgramName[] = "default.xex";
constexpr uint32_t kCrtInitialSeed = 1;  // the runtime's rand state before any srand
}  // namespace

PPC_FUNC(SdkTitleStartup) {
  // The system library: the title allocates everything from the default heap.
  uint32_t heap = rex::Call(ctx, base, GetProcessHeap);
  if (!heap) {
    rex::log::Get("title")->error("start-up: the system library has no default heap; the title ends");
    rex::Return(ctx, 1);
    return;
  }
  // The C runtime's per-thread data of this (the main) thread.
  rex::Call(ctx, base, srand, kCrtInitialSeed);
  // The title has no static initialisers of its own: its data comes laid in the image.

  // The command line: the program name alone, as argv in this frame (argv[argc] = 0).
  rex::GuestStackFrame frame(ctx, 16 + sizeof(kProgramName));
  uint32_t argv = frame.addr();
  uint32_t text = argv + 16;
  std::memcpy(rex::GuestHost(base, text), kProgramName, sizeof(kProgramName));
  rex::GuestWrite32(base, argv, text);
  rex::GuestWrite32(base, argv + 4, 0);
  uint32_t result = rex::Call(ctx, base, GameMain, 1u, argv);
  rex::Return(ctx, result);
}
