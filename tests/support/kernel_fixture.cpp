/*
 * Runs host closures on guest threads. A body is stored in a process-wide list, and its index
 * travels through CreateThread as the thread parameter; the one registered entry point looks the
 * body up by that index and runs it. Bodies are never removed, so an index stays good across
 * tests.
 */
#include "tests/support/kernel_fixture.h"

#include <deque>
#include <mutex>
#include <thread>

#include "rex/core/service.h"
#include "rex/kernel/thread.h"

namespace quarn::test {
namespace {
constexpr uint32_t kBodyEntry = 0x82480000;

std::mutex g_bodies_mutex;
std::deque<ThreadBody>& Bodies() {
  // Allocated once and never deleted, so no static destructor can take the list from a running
  // thread.
  static auto* d = new std::deque<ThreadBody>;
  return *d;
}

void RunBody(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  uint32_t index = a.u32(1);
  ThreadBody body;
  {
    std::lock_guard lock(g_bodies_mutex);
    // Copied out so that the body runs without the lock and may itself add bodies or start
    // threads.
    body = Bodies().at(index);
  }
  ctx.r3.u64 = body(ctx, base);
}
}  // namespace

uint32_t KernelTest::BodyEntry() {
  // The static makes the registration happen once per process, however many tests ask.
  static bool once = (rex::runtime::RegisterIndirectFunction(kBodyEntry, RunBody), true);
  (void)once;
  return kBodyEntry;
}

uint32_t KernelTest::AddBody(ThreadBody body) {
  std::lock_guard lock(g_bodies_mutex);
  Bodies().push_back(std::move(body));
  return uint32_t(Bodies().size() - 1);
}

KernelTest::KernelTest() { rex::SetService(&kernel); }

KernelTest::~KernelTest() {
  // Guest threads must stop while the kernel is still the installed service, so it is cleared only
  // afterwards.
  EXPECT_TRUE(kernel.Shutdown(std::chrono::seconds(10))) << "a guest thread did not stop";
  rex::SetService<rex::kernel::KernelState>(nullptr);
}

uint32_t KernelTest::StartThread(ThreadBody body, bool suspended, uint32_t stack_size, uint32_t* thread_id) {
  uint32_t index = AddBody(std::move(body));
  rex::GuestStackFrame frame(ctx, 16);
  uint32_t handle = env.Call(CreateThread, 0u, stack_size, BodyEntry(), index,
                             suspended ? rex::kernel::kCreateSuspended : 0u, frame.addr());
  if (thread_id) *thread_id = env.Read32(frame.addr());
  return handle;
}

uint32_t KernelTest::Wait(uint32_t handle, uint32_t ms) { return env.Call(WaitForSingleObject, handle, ms); }

bool KernelTest::WaitUntilBlocked(uint32_t handle) {
  auto thread = rex::kernel::Handles().LookupAs<rex::kernel::GuestThread>(handle);
  if (!thread) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!thread->blocked()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace quarn::test
