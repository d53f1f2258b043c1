#pragma once
// The title image the program loads (the test data's default.xex), for fixtures that need the
// title's data in guest memory.
#include <string>

#include "rex/app/xex_image.h"
#include "tests/support/guest_fixture.h"

namespace quarn::test {

// Loads the built default.xex into the environment's guest memory through the program's loader;
// throws std::runtime_error with the loader's reason when it is refused.
rex::xex::ImageHeader LoadBuiltImage(GuestEnv& env, const std::string& path = QUARN_BUILT_IMAGE);

}  // namespace quarn::test
