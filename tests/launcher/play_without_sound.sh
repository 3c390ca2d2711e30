#!/usr/bin/env bash
# `make play` on a machine without a sound output device: the launcher says
# once that the game plays without sound, and the engine runs on SDL's dummy
# driver instead of stopping at its sound failure box. The engine runs on the
# offscreen video driver here, with its lock and config in a folder of the
# test's own; SIGTERM ends it as a logout would, with exit code 0.
set -uo pipefail
build=$1
source=$2
if SDL_AUDIODRIVER= "$build/tools/audioprobe" 2>/dev/null; then
  echo "this machine has a sound output device; nothing to check"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp" XDG_CONFIG_HOME="$tmp/config" TMPDIR="$tmp"
export SDL_VIDEODRIVER=offscreen BRIVALTE_NO_DIALOGS=1
unset SDL_AUDIODRIVER
"$source/tools/play.sh" "$build" > "$tmp/out" 2>&1 &
pid=$!
for _ in $(seq 1 120); do
  grep -q "plays without sound" "$tmp/out" && break
  sleep 0.25
done
# Running for a while shows it got past the sound start-up.
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the engine ended early:"; cat "$tmp/out"; exit 1
fi
kill -TERM "$pid"
wait "$pid"
code=$?
cat "$tmp/out"
[ "$(grep -c "plays without sound" "$tmp/out")" = 1 ] || { echo "the notice is not there once"; exit 1; }
grep -q "DirectSound" "$tmp/out" && { echo "the sound failure box came up"; exit 1; }
[ "$code" = 0 ] || { echo "exit code $code"; exit 1; }
echo "1 passed, 0 failed"
