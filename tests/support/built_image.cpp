/*
 * Describes the image by the guest map's code and image ranges and the generated function
 * mappings, hands that to the loader with the function table's fingerprint, and turns a refusal
 * into an exception.
 */
#include "tests/support/built_image.h"

#include <stdexcept>
#include <string>

#include "generated/default/function_table.h"

namespace quarn::test {

rex::xex::ImageHeader LoadBuiltImage(GuestEnv& env, const std::string& path) {
  namespace gm = rex::guest_map;
  const PPCImageInfo info{gm::kCodeBase, gm::kCodeSize, gm::kImageBase, gm::kImageSize, PPCFuncMappings, 0, 0};
  std::string error;
  auto header = rex::xex::LoadFile(path, info, kPPCFuncTableFingerprint, env.memory(), &error);
  if (!header) throw std::runtime_error("the built image " + path + " is refused: " + error);
  return *header;
}

}  // namespace quarn::test
