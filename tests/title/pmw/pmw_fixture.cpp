/*
 * Puts host functions behind fixed guest addresses, so that the library can call back into a test.
 * The recording functions append to one process-wide recorder, which each fixture's constructor
 * clears. The closure functions look up a table slot that a test fills through Closure(), and the
 * destructor empties the table. The registration happens once, while the image is loaded again for
 * each test.
 */
#include "tests/title/pmw/pmw_fixture.h"

#include <array>
#include <cstring>

namespace quarn::test {
namespace {

using Fn = std::function<uint32_t(PPCContext&, uint8_t*, uint32_t)>;
std::mutex g_closures_mutex;
std::array<Fn, 32>& Closures() {
  static auto* a = new std::array<Fn, 32>;
  return *a;
}

std::string GuestString(uint8_t* base, uint32_t addr) {
  return addr ? std::string(reinterpret_cast<const char*>(rex::GuestHost(base, addr))) : std::string("<null>");
}

// The member pointer picks the list, so three callbacks share this body. Argument 1 is the user
// word and argument 2 the message address.
void Record(std::vector<std::string> PmwRecorder::*list, PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  auto& r = Recorder();
  std::lock_guard lock(r.mutex);
  r.user_words.push_back(a.u32(1));
  (r.*list).push_back(GuestString(base, a.u32(2)));
}

void LogFn(PPCContext& ctx, uint8_t* base) { Record(&PmwRecorder::log, ctx, base); }
void AppErrorFn(PPCContext& ctx, uint8_t* base) { Record(&PmwRecorder::app_errors, ctx, base); }
void DiagFn(PPCContext& ctx, uint8_t* base) { Record(&PmwRecorder::diag, ctx, base); }
void EnterHookFn(PPCContext&, uint8_t*) {
  std::lock_guard lock(Recorder().mutex);
  ++Recorder().enter_hooks;
}
void LeaveHookFn(PPCContext&, uint8_t*) {
  std::lock_guard lock(Recorder().mutex);
  ++Recorder().leave_hooks;
}
void ErrorRoutineFn(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  std::lock_guard lock(Recorder().mutex);
  Recorder().error_routine.emplace_back(a.u32(1), a.s32(2));
}

template <int I>
void ClosureFn(PPCContext& ctx, uint8_t* base) {
  rex::Args a(ctx, base);
  // The closure is copied under the lock and run outside it, so it may call Closure() itself
  // without a deadlock.
  Fn fn;
  {
    std::lock_guard lock(g_closures_mutex);
    fn = Closures()[I];
  }
  rex::Return(ctx, fn ? fn(ctx, base, a.u32(1)) : 0u);
}

// A registered function carries no context, so each index gets its own instantiation, four bytes
// apart.
template <int... I>
void RegisterClosures(std::integer_sequence<int, I...>) {
  (rex::runtime::RegisterIndirectFunction(PmwTest::kClosureBase + 4 * I, ClosureFn<I>), ...);
}

}  // namespace

void PmwRecorder::Clear() {
  std::lock_guard lock(mutex);
  log.clear();
  app_errors.clear();
  diag.clear();
  user_words.clear();
  error_routine.clear();
  enter_hooks = leave_hooks = 0;
}

PmwRecorder& Recorder() {
  static auto* r = new PmwRecorder;
  return *r;
}

PmwTest::PmwTest() {
  static bool once = [] {
    rex::runtime::RegisterIndirectFunction(kLogFn, LogFn);
    rex::runtime::RegisterIndirectFunction(kAppErrorFn, AppErrorFn);
    rex::runtime::RegisterIndirectFunction(kDiagFn, DiagFn);
    rex::runtime::RegisterIndirectFunction(kEnterHookFn, EnterHookFn);
    rex::runtime::RegisterIndirectFunction(kLeaveHookFn, LeaveHookFn);
    rex::runtime::RegisterIndirectFunction(kErrorRoutineFn, ErrorRoutineFn);
    RegisterClosures(std::make_integer_sequence<int, kClosureCount>());
    return true;
  }();
  (void)once;
  Recorder().Clear();
  LoadBuiltImage(env);
}

PmwTest::~PmwTest() {
  std::lock_guard lock(g_closures_mutex);
  // Closures may hold references to the fixture that is going away, so none may outlive it.
  for (auto& f : Closures()) f = nullptr;
}

uint32_t PmwTest::Closure(int index, Fn fn) {
  std::lock_guard lock(g_closures_mutex);
  // An index outside the table throws here instead of writing past it.
  Closures().at(size_t(index)) = std::move(fn);
  return kClosureBase + 4 * uint32_t(index);
}

void PmwTest::CaptureLog() {
  rex::GuestWrite32(base, pmw::gPmwLogFunction, kLogFn);
  rex::GuestWrite32(base, pmw::gPmwLogFunction.addr + 4, 0x1234);
}

}  // namespace quarn::test
