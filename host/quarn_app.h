#pragma once
// The host program's application: the title's name and the layout of its guest image.
#include <memory>

#include "rex/app/rex_app.h"

class QuarnApp final : public rex::ReXApp {
 public:
  using rex::ReXApp::ReXApp;
  ~QuarnApp() override;
};

// The image description the factory hands to rex::ReXApp.
PPCImageInfo QuarnImageInfo();

// The factory routine that the program's entry point calls once.
rex::ReXAppFactory QuarnAppGetFactory();

// Makes the application with the context, the name "quarn", the image description and an
// empty usage text, stores it in `out` and returns `out`. When the base constructor throws,
// the allocation is released and the exception passes on.
std::unique_ptr<rex::ReXApp>* QuarnAppCreate(std::unique_ptr<rex::ReXApp>* out, rex::ui::WindowedAppContext& context);
