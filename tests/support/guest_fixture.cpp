/*
 * Sets up guest memory first, because the function table and both heaps are built over it, then
 * publishes the heaps as services that guest calls can reach.
 */
#include "tests/support/guest_fixture.h"

#include "generated/default/function_table.h"
#include "rex/core/service.h"

namespace quarn::test {

GuestEnv::GuestEnv(bool register_all, uint32_t heap_size) : memory_(std::make_unique<rex::Memory>()) {
  memory_->CommitStandardRegions();
  memory_->Commit(kStackBase, kStackSize, rex::Protect::kReadWrite, "test stack");
  functions_ = std::make_unique<rex::FunctionTable>(*memory_);
  if (register_all) rex::RegisterGuestFunctions(*functions_);
  // The stack grows down, so r1 starts 0x100 bytes below the top of the region, at 0x7FEFFF00.
  ctx_.r1.u64 = kStackBase + kStackSize - 0x100;
  heap_ = std::make_unique<rex::xapi::Heap>(*memory_, rex::guest_map::kHeapBase, heap_size);
  physical_heap_ = std::make_unique<rex::xapi::PhysicalHeap>(
      *memory_, rex::guest_map::kPhysicalBase, rex::guest_map::kPhysicalEnd - rex::guest_map::kPhysicalBase);
  rex::SetService<rex::xapi::Heap>(heap_.get());
  rex::SetService<rex::xapi::PhysicalHeap>(physical_heap_.get());
}

GuestEnv::~GuestEnv() {
  // Each service is cleared only while it is still this environment's heap, so one installed later
  // by somebody else stays in place.
  if (rex::GetService<rex::xapi::Heap>() == heap_.get()) rex::SetService<rex::xapi::Heap>(nullptr);
  if (rex::GetService<rex::xapi::PhysicalHeap>() == physical_heap_.get()) {
    rex::SetService<rex::xapi::PhysicalHeap>(nullptr);
  }
}

}  // namespace quarn::test
