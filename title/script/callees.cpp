// The host table of the commands' callees.
#include "title/script/services.h"

#include <algorithm>
#include <iterator>

#include "title/render2d/render2d.h"
#include "title/scene/scene.h"
#include "title/screens/screens.h"
#include "title/shell/save.h"
#include "title/shell/shell.h"
#include "title/sound/sound.h"
#include "title/text/text.h"

namespace quarn::script {
namespace {

#define QUARN_SCRIPT_SERVICE_DEFAULT(name) name,
constexpr PPCFunc* kServiceDefaults[] = {QUARN_SCRIPT_SERVICES(QUARN_SCRIPT_SERVICE_DEFAULT)};
static_assert(std::size(kServiceDefaults) == size_t(Service::kCount));

PPCFunc* gServiceCalls[] = {QUARN_SCRIPT_SERVICES(QUARN_SCRIPT_SERVICE_DEFAULT)};

#undef QUARN_SCRIPT_SERVICE_DEFAULT

}  // namespace

PPCFunc*& ServiceCall(Service s) { return gServiceCalls[size_t(s)]; }

void ResetServiceCalls() { std::copy(std::begin(kServiceDefaults), std::end(kServiceDefaults), gServiceCalls); }

}  // namespace quarn::script
