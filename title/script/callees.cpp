// The commands' callees: the real functions.
#include "title/script/callees.h"

#include "title/render2d/render2d.h"
#include "title/scene/scene.h"
#include "title/screens/screens.h"
#include "title/shell/save.h"
#include "title/shell/shell.h"
#include "title/sound/sound.h"
#include "title/text/text.h"

namespace quarn::script {

#define QUARN_SCRIPT_CALLEE_REAL(name) name,
// The Callee enum expands the same list, so the order matches: DrawSlotCreate is index 0 in both,
// DrawSlotRelease 1. Each name needs its declaration included above.
ScriptCallees::ScriptCallees() : calls{QUARN_SCRIPT_CALLEES(QUARN_SCRIPT_CALLEE_REAL)} {}
#undef QUARN_SCRIPT_CALLEE_REAL

}  // namespace quarn::script
