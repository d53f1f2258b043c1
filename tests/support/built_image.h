#pragma once
// The title image the program loads (build/sample/default.xex), for fixtures that need the
// title's data in guest memory.
#include "rex/app/xex_image.h"
#include "tests/support/guest_fixture.h"

namespace quarn::test {

// Loads the built default.xex into the environment's guest memory through the program's loader;
// throws std::runtime_error with the loader's reason when it is refused.
rex::xex::ImageHeader LoadBuiltImage(GuestEnv& env);

}  // namespace quarn::test
