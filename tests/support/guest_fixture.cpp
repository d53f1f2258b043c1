#include "tests/support/guest_fixture.h"

#include "generated/default/function_table.h"

namespace quarn::test {

GuestEnv::GuestEnv(bool register_all) : memory_(std::make_unique<rex::Memory>()) {
  memory_->CommitStandardRegions();
  memory_->Commit(kStackBase, kStackSize, rex::Protect::kReadWrite, "test stack");
  functions_ = std::make_unique<rex::FunctionTable>(*memory_);
  if (register_all) rex::RegisterGuestFunctions(*functions_);
  ctx_.r1.u64 = kStackBase + kStackSize - 0x100;
}

GuestEnv::~GuestEnv() = default;

}  // namespace quarn::test
