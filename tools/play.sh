#!/usr/bin/env bash
# Starts the engine windowed on the sample game built under the build tree.
# The engine reads its settings and the game folder from a registry file;
# play uses one of its own under the build tree, never the user's.
set -euo pipefail
build=${1:-build}
game="$(cd "$build" && pwd)/game"
reg="$(cd "$build" && pwd)/play-registry.reg"
if [ ! -d "$game" ]; then
  echo "The sample game has not been built into $game; the engine runs without a game."
  root=";"
else
  root="$game"
fi
esc=${root//\\/\\\\}
if [ ! -f "$reg" ]; then
cat > "$reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]
"ScreenMode"=dword:00000001

[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]
"Root"="$esc"
REG
fi
# Without a sound output device the engine would stop at its DirectSound
# failure box; the sample game then plays silently on SDL's dummy driver.
if [ -z "${SDL_AUDIODRIVER:-}" ] && ! "$build/tools/audioprobe" 2>/dev/null; then
  echo "No sound output device could be opened: the game plays without sound."
  export SDL_AUDIODRIVER=dummy
fi
BRIVALTE_REGISTRY="$reg" exec "$build/brivalte"
