// Movie mode: 1 while a movie is shown full screen in place of the scene.
#pragma once

extern int MovieMode; // main thread only
