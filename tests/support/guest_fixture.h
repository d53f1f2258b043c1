#pragma once
// Guest memory, the standard regions, the function table and a main-thread context, with no
// window: call a title function and read guest memory back.
#include <gtest/gtest.h>

#include <memory>

#include "rex/core/call.h"
#include "rex/core/function_table.h"
#include "rex/core/guest.h"
#include "rex/core/memory.h"
#include "rex/xapi/heap.h"

namespace quarn::test {

class GuestEnv {
 public:
  static constexpr uint32_t kStackBase = 0x7FE00000;
  static constexpr uint32_t kStackSize = 0x100000;

  static constexpr uint32_t kDefaultHeapSize = 256u << 20;

  // With `register_all` the generated table of every guest function is registered and sealed.
  // The default heap (at the heap base) and the physical heap are installed as services for
  // the life of the environment.
  explicit GuestEnv(bool register_all = true, uint32_t heap_size = kDefaultHeapSize);
  ~GuestEnv();

  rex::Memory& memory() { return *memory_; }
  uint8_t* base() { return memory_->base(); }
  PPCContext& ctx() { return ctx_; }
  rex::FunctionTable& functions() { return *functions_; }
  rex::xapi::Heap& heap() { return *heap_; }
  rex::xapi::PhysicalHeap& physical_heap() { return *physical_heap_; }

  template <typename... Args>
  rex::CallResult Call(PPCFunc* f, Args... args) {
    return rex::Call(ctx_, base(), f, args...);
  }
  uint32_t Read32(uint32_t a) { return rex::GuestRead32(base(), a); }
  void Write32(uint32_t a, uint32_t v) { rex::GuestWrite32(base(), a, v); }

 private:
  std::unique_ptr<rex::Memory> memory_;
  std::unique_ptr<rex::FunctionTable> functions_;
  std::unique_ptr<rex::xapi::Heap> heap_;
  std::unique_ptr<rex::xapi::PhysicalHeap> physical_heap_;
  PPCContext ctx_{};
};

class GuestTest : public ::testing::Test {
 protected:
  GuestEnv env;
  uint8_t* base = env.base();
  PPCContext& ctx = env.ctx();
};

}  // namespace quarn::test
