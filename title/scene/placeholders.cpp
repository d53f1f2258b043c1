// Stand-ins until the scene layers are built.
#include "title/common/placeholder.h"
#include "title/scene/scene.h"

using quarn::shell::PlaceholderReached;

PPC_FUNC(SceneInit) { PlaceholderReached("scene", "SceneInit", ctx, base); }

PPC_FUNC(SceneFrame) { PlaceholderReached("scene", "SceneFrame", ctx, base); }
