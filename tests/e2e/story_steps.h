// Steps that play one scene of the sample game in the real window, each page
// checked by regions of screenshots, for the tests that play the story.
#pragma once

#include "tests/e2e/play_fixture.h"

#include <string>

// Plays the town scene: from its first page (the click that left the room's
// last page already made) to the right click that closes its save point's
// save screen and leaves for the hill. On the way: the right-click aside and
// the page it returns to, the soft wipe bringing Aoi in, Haru half
// transparent, the timed question left to run out, the town map (the
// shortcut hidden, the sweet shop highlighted and clicked), the crossing with
// its frame bars, flashing lights and the bar without save and load, the
// train's band of light, the automatic save in slot 10 and the save screen.
// With until = TownUntil::Crossing the steps end on the crossing's first
// page, its bell ringing, once the bar without save and load has been seen
// and withdrawn (the town replayed and left there). 1 when every step showed
// what it should; else 0 with *error saying which step failed (its last
// screenshot kept beside the build as e2e-town-<step>.ppm).
enum class TownUntil { Hill, Crossing };
int PlayTownScene(CPlaySession& game, std::string* error, TownUntil until = TownUntil::Hill);
