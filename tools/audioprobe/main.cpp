// audioprobe: says whether a sound output device can be opened, the way the
// engine opens it at start-up. Exit status 0 when one opens, 1 when none
// does. The launcher of the sample game uses it to fall back on SDL's silent
// driver on a machine without sound, so that the game still plays.
#include <cstdio>

#include "platform/dsound.h"

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: audioprobe\n");
        return 2;
    }
    IDirectSound8* sound = nullptr;
    if (DirectSoundCreate8(nullptr, &sound, nullptr) < 0 || !sound) return 1;
    sound->Release();
    return 0;
}
