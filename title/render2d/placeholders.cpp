// Stand-ins for the draws that a later part of the layer builds.
#include "title/common/placeholder.h"
#include "title/render2d/render2d.h"

using quarn::shell::PlaceholderReached;

PPC_FUNC(DrawReadThumbnail) { PlaceholderReached("render2d", "DrawReadThumbnail", ctx, base); }
