#include "host/quarn_app.h"

#include "generated/default/function_table.h"
#include "host/build_info.h"

QuarnApp::~QuarnApp() = default;

PPCImageInfo QuarnImageInfo() {
  return PPCImageInfo{
      0x820C0000,       // code base
      0x003D50C8,       // code size
      0x82000000,       // image base
      0x00860000,       // image size
      PPCFuncMappings,  // every title and platform function
      0,
      0,
  };
}

rex::ReXAppFactory QuarnAppGetFactory() { return QuarnAppCreate; }

std::unique_ptr<rex::ReXApp>* QuarnAppCreate(std::unique_ptr<rex::ReXApp>* out, rex::ui::WindowedAppContext& context) {
  // A throwing constructor frees the allocation before the exception leaves the new-expression.
  out->reset(new QuarnApp(context, "quarn", QuarnImageInfo(), "", QuarnVersionLine("quarn")));
  return out;
}
