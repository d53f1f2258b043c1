// The host application and its factory: the image description it hands the runtime, and one
// application per context.
#include <gtest/gtest.h>

#include "generated/default/function_table.h"
#include "host/quarn_app.h"

namespace {

class AppFactoryTest : public ::testing::Test {
 protected:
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
  // The table ends with a zero pair and ascends.
  size_t n = 0;
  for (; PPCFuncMappings[n].guest || PPCFuncMappings[n].host; ++n) {
    if (n) {
      EXPECT_LT(PPCFuncMappings[n - 1].guest, PPCFuncMappings[n].guest);
    }
  }
  EXPECT_EQ(n, kPPCFuncCount);
}

TEST_F(AppFactoryTest, ASecondAppOnTheContextIsRefusedAndTheFirstKeepsIt) {
  std::unique_ptr<rex::ReXApp> first;
  QuarnAppCreate(&first, context);
  std::unique_ptr<rex::ReXApp> second;
  EXPECT_THROW(QuarnAppCreate(&second, context), std::logic_error);
  EXPECT_FALSE(second);
  EXPECT_EQ(first->name(), "quarn");
  EXPECT_FALSE(context.Claim(&second));
  // Once the first goes, the context takes a new one.
  first.reset();
  EXPECT_NO_THROW(QuarnAppCreate(&second, context));
}

TEST(ReXAppTest, EmptyNameIsRefused) {
  rex::ui::WindowedAppContext context{{"x"}};
  EXPECT_THROW(rex::ReXApp(context, "", QuarnImageInfo()), std::invalid_argument);
  EXPECT_TRUE(context.Claim(&context));
}

}  // namespace
