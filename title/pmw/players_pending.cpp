// The player module step, until the players are built: there are no players to step.
#include "title/pmw/stream_internal.h"

PPC_FUNC(PmwPlayersExecute) {}
