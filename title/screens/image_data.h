#pragma once
// The screens' part of the title image's data: one function a group of screens.
#include <cstdint>

namespace quarn::screens {

void ScreensLayImageData(uint8_t* base);

void LayScreenMenusData(uint8_t* base);    // backdrop pieces, menu layouts, dialog and cursor menu
void LayScreenPagesData(uint8_t* base);    // collection, item, statistics, options and thumbnail tables
void LayScreenGalleryData(uint8_t* base);  // gallery and sound list tables

}  // namespace quarn::screens
