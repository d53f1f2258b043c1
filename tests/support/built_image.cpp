#include "tests/support/built_image.h"

#include <stdexcept>
#include <string>

#include "generated/default/function_table.h"

namespace quarn::test {

rex::xex::ImageHeader LoadBuiltImage(GuestEnv& env) {
  namespace gm = rex::guest_map;
  const PPCImageInfo info{gm::kCodeBase, gm::kCodeSize, gm::kImageBase, gm::kImageSize, PPCFuncMappings, 0, 0};
  std::string error;
  auto header = rex::xex::LoadFile(QUARN_BUILT_IMAGE, info, kPPCFuncTableFingerprint, env.memory(), &error);
  if (!header) throw std::runtime_error("the built image " QUARN_BUILT_IMAGE " is refused: " + error);
  return *header;
}

}  // namespace quarn::test
