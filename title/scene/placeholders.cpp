// Stand-ins until the scene layers are built.
#include "title/scene/scene.h"
#include "title/common/placeholder.h"

using quarn::shell::PlaceholderReached;

PPC_FUNC(SceneInit) { PlaceholderReached("scene", "SceneInit", ctx, base); }

PPC_FUNC(SceneFrame) { PlaceholderReached("scene", "SceneFrame", ctx, base); }
