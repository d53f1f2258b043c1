#pragma once
// The platform functions the middleware calls, by their console names.
#include "rex/crt/crt.h"
#include "rex/kernel/kernel.h"
#include "rex/xam/xam_api.h"
#include "rex/xapi/xapi.h"
