#pragma once
// The menus' sheets: the menu overlay's sheet (texture slot 9) and its base picture (slot 4), the
// interface sheet of slot 30 (the window sheet with its box frames drawn as one box each and
// the dialog box's and the cursor menu's cells added), the save grid's common sheet (slot 33) and the backdrop sheet
// (slot 34). Each cell is a framed panel; a cell that names something carries its label, rendered with the DejaVu fonts
// inside the cell.
#include <optional>
#include <string>

#include "tools/quarn_data/image_codec.h"

namespace quarn::tools {

inline constexpr uint32_t kMenuSheetWidth = 1024, kMenuSheetHeight = 1024;
inline constexpr uint32_t kCommonSheetWidth = 2048, kCommonSheetHeight = 1024;
inline constexpr uint32_t kSoundListAtlasWidth = 2048, kSoundListAtlasHeight = 512;
inline constexpr uint32_t kMenuBaseWidth = 1280, kMenuBaseHeight = 1024, kMenuBaseRow = 220;

// Nothing and the reason when the font cannot be read or a label would leave its cell.
std::optional<Picture> RenderMenuSheet(const std::string& fontDir, std::string* error);
std::optional<Picture> RenderInterfaceSheet(const std::string& fontDir, std::string* error);

// The common sheet (slot 33) of the thumbnail grid of saves, with the backdrop's frame and strip.
std::optional<Picture> RenderSaveGridSheet(const std::string& fontDir, std::string* error);
// The other full-screen screens' own sheets of slot 33: the collection's, the statistics' and the
// sound list's, each with the backdrop's frame and strip; and the sound list's picture atlas (slot 8).
std::optional<Picture> RenderCollectionSheet(const std::string& fontDir, std::string* error);
std::optional<Picture> RenderStatsSheet(const std::string& fontDir, std::string* error);
std::optional<Picture> RenderSoundListSheet(const std::string& fontDir, std::string* error);
std::optional<Picture> RenderSoundListAtlas(const std::string& fontDir, std::string* error);
// The picture gallery's sheet of slot 33, and its first thumbnail sheet (slot 6: grid rows 0 to 13,
// numbered thumbnails, cell 0's the picture `first` scaled down).
std::optional<Picture> RenderGallerySheet(const std::string& fontDir, std::string* error);
// The backdrop sheet of slot 34 for the gradient style (the line-scan's is RenderBackdropSheet).
std::optional<Picture> RenderGradientBackdrop(const std::string& fontDir, std::string* error);
// The backdrop sheet of slot 34 for the panel style: a gradient panel, three striped panels that
// let it show through, the two bands and the ornament's pieces.
std::optional<Picture> RenderPanelBackdrop(const std::string& fontDir, std::string* error);
std::optional<Picture> RenderGalleryThumbs(const Picture& first, const std::string& fontDir, std::string* error);
// The options screen's sheet (slot 33): the backdrop's frame with the rows' names and the
// sliders' tracks, the switches, the cursor, the markers and the rows' strips.
std::optional<Picture> RenderOptionsSheet(const std::string& fontDir, std::string* error);
// The backdrop sheet (slot 34) of the line-scan style: `picture` (1280 x 720) and the ornaments.
std::optional<Picture> RenderBackdropSheet(const Picture& picture, const std::string& fontDir, std::string* error);

// The overlay's base picture: `picture` (1280 x 720) from row 220, the rows above it (the opening
// pans over them) a night sky darkening upwards. Nothing when the picture is not 1280 x 720.
std::optional<Picture> RenderMenuBase(const Picture& picture, std::string* error);

}  // namespace quarn::tools
