// The host application and its factory: the documented image description, the object's
// lifetime through either listener base, and a throwing base constructor.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "generated/default/function_table.h"
#include "host/quarn_app.h"

// The sanitizers bring their own allocation functions (and check frees themselves): the
// allocation watch below is only built without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARN_WATCH_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARN_WATCH_ALLOCATIONS 0
#endif
#endif
#ifndef QUARN_WATCH_ALLOCATIONS
#define QUARN_WATCH_ALLOCATIONS 1
#endif

namespace {
constexpr bool kWatching = QUARN_WATCH_ALLOCATIONS;
// Watches the allocations of one size: which block was handed out and which were freed.
std::atomic<size_t> g_watch_size{0};
std::atomic<void*> g_allocated{nullptr};
std::atomic<void*> g_freed{nullptr};
std::atomic<size_t> g_freed_size{0};

#if QUARN_WATCH_ALLOCATIONS
void Freed(void* p, size_t size) {
  if (p && p == g_allocated.load()) {
    g_freed = p;
    g_freed_size = size;
  }
}
#endif
}  // namespace

#if QUARN_WATCH_ALLOCATIONS
// The replaced global allocation functions are malloc and free underneath.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (n == g_watch_size.load()) g_allocated = p;
  return p;
}
void operator delete(void* p) noexcept {
  Freed(p, 0);
  std::free(p);
}
void operator delete(void* p, size_t n) noexcept {
  Freed(p, n);
  std::free(p);
}
#endif

namespace {

class AppFactoryTest : public ::testing::Test {
 protected:
  void Watch() {
    g_allocated = nullptr;
    g_freed = nullptr;
    g_freed_size = 0;
    g_watch_size = sizeof(QuarnApp);
  }
  ~AppFactoryTest() override { g_watch_size = 0; }
  rex::ui::WindowedAppContext context{{"quarn"}};
};

TEST_F(AppFactoryTest, FactoryBuildsQuarnWithTheDocumentedImage) {
  rex::ReXAppFactory factory = QuarnAppGetFactory();
  ASSERT_EQ(factory, &QuarnAppCreate);
  std::unique_ptr<rex::ReXApp> app;
  EXPECT_EQ(factory(&app, context), &app);
  ASSERT_TRUE(app);
  EXPECT_NE(dynamic_cast<QuarnApp*>(app.get()), nullptr);
  EXPECT_EQ(app->name(), "quarn");
  EXPECT_EQ(app->positional_usage(), "");
  EXPECT_EQ(&app->context(), &context);
  const PPCImageInfo& info = app->image_info();
  EXPECT_EQ(info.code_base, 0x820C0000u);
  EXPECT_EQ(info.code_size, 0x3D50C8u);
  EXPECT_EQ(info.image_base, 0x82000000u);
  EXPECT_EQ(info.image_size, 0x860000u);
  EXPECT_EQ(info.func_mappings, PPCFuncMappings);
  EXPECT_EQ(info.reserved0, 0u);
  EXPECT_EQ(info.reserved1, 0u);
  // Fields in order, as the runtime reads them.
  static_assert(offsetof(PPCImageInfo, code_size) == 4 && offsetof(PPCImageInfo, image_base) == 8 &&
                offsetof(PPCImageInfo, image_size) == 12 && offsetof(PPCImageInfo, func_mappings) == 16 &&
                offsetof(PPCImageInfo, reserved0) == 24 && offsetof(PPCImageInfo, reserved1) == 32);
  // The table ends with a zero pair and ascends.
  size_t n = 0;
  for (; PPCFuncMappings[n].guest || PPCFuncMappings[n].host; ++n) {
    if (n) {
      EXPECT_LT(PPCFuncMappings[n - 1].guest, PPCFuncMappings[n].guest);
    }
  }
  EXPECT_EQ(n, kPPCFuncCount);
}

TEST_F(AppFactoryTest, DeletingThroughEitherListenerBaseFreesTheWholeObject) {
  for (int base = 0; base < 2; ++base) {
    SCOPED_TRACE(base ? "input listener" : "window listener");
    Watch();
    std::unique_ptr<rex::ReXApp> app;
    QuarnAppCreate(&app, context);
    void* whole = dynamic_cast<void*>(app.get());
    if (kWatching) {
      ASSERT_EQ(g_allocated.load(), whole);
    }
    rex::ReXApp* raw = app.release();
    if (base == 0) {
      delete static_cast<rex::ui::WindowListener*>(raw);
    } else {
      rex::ui::WindowInputListener* l = raw;
      ASSERT_NE(static_cast<void*>(l), whole);  // a base inside the object
      delete l;
    }
    if (kWatching) {
      EXPECT_EQ(g_freed.load(), whole);
    }
    if (g_freed_size.load()) {
      EXPECT_EQ(g_freed_size.load(), sizeof(QuarnApp));  // a sized delete names the whole object
    }
  }
  // The context is free for the next application again.
  std::unique_ptr<rex::ReXApp> again;
  EXPECT_NO_THROW(QuarnAppCreate(&again, context));
}

TEST_F(AppFactoryTest, ThrowingBaseConstructorReleasesTheAllocation) {
  std::unique_ptr<rex::ReXApp> first;
  QuarnAppCreate(&first, context);
  Watch();
  std::unique_ptr<rex::ReXApp> second;
  EXPECT_THROW(QuarnAppCreate(&second, context), std::logic_error);  // one app per context
  EXPECT_FALSE(second);
  if (kWatching) {
    ASSERT_NE(g_allocated.load(), nullptr);
    EXPECT_EQ(g_freed.load(), g_allocated.load());
  }
  // The first app is untouched and still owns the context.
  EXPECT_EQ(first->name(), "quarn");
  EXPECT_FALSE(context.Claim(&second));
}

TEST(ReXAppTest, EmptyNameIsRefused) {
  rex::ui::WindowedAppContext context{{"x"}};
  EXPECT_THROW(rex::ReXApp(context, "", QuarnImageInfo()), std::invalid_argument);
  EXPECT_TRUE(context.Claim(&context));
}

}  // namespace
