// The screens' persistent words: the sign-in words cleared once at start-up, and the options,
// sound list and thumbnail words that a full reset of the game puts back.
#include "rex/core/call_watch.h"
#include "title/screens/menus/menus.h"
#include "title/screens/screens.h"

using namespace quarn::screens;

PPC_FUNC(ScreenInit) {
  REX_WATCH_CALL();
  SetWord(base, gProfileSignedIn, 0);
  SetWord(base, gProfileEvent, 0);
  SetWord(base, gProfileChanged, 0);
  SetWord(base, gSigninEvent, 0);
}

// The options open again on their first row, the sound list on its start state and the upper
// thumbnail page on its newest record (0xFFFF and 255 stand for none).
PPC_FUNC(ScreenResetState) {
  REX_WATCH_CALL();
  SetWord(base, gOptionsRow, 0);
  SetWord(base, gOptionsSwitch, 0);
  SetWord(base, gOptionsPulse, 0);
  for (const rex::GuestGlobal* g : {&gSoundListCursor, &gSoundListTop, &gSoundListLightTick, &gSoundListMode,
                                    &gSoundListFrames, &gSoundListWord5424, &gSoundListActive}) {
    SetWord(base, *g, 0);
  }
  SetWord(base, gThumbStartIndex, 0xFFFF);
  SetWord(base, gSoundListTimed, 255);
  SetWord(base, gSoundListPlaying, 255);
}
