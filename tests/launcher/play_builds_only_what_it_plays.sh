#!/usr/bin/env bash
# `make play` builds only what it plays: the engine, the sample game and the
# tools that make it, never a test or a benchmark program, even where
# GoogleTest is installed (as it is wherever this test runs). The build
# command make would run is read from make's dry run, and ninja lists every
# command that its targets need, built or not; no test or benchmark may be
# among them, and the engine and the sample game must be.
set -uo pipefail
build=$1
source=$2
line=$(make -s -n -C "$source" play BUILD="$build" | grep -m1 -- 'cmake --build')
if [ -z "$line" ]; then
  echo "make play runs no cmake --build"; exit 1
fi
case "$line" in
*--target*) ;;
*) echo "make play builds everything: $line"; exit 1 ;;
esac
targets=${line#*--target }
# shellcheck disable=SC2086
commands=$(ninja -C "$build" -t commands $targets) || { echo "ninja does not know: $targets"; exit 1; }
status=0
if grep -E -- '-o (tests|bench)/' <<<"$commands" | head -n 5 | grep .; then
  echo "make play ($targets) would build the test or benchmark programs above"
  status=1
fi
if grep -q -E -- '-lgtest|libgtest|-lbenchmark|libbenchmark' <<<"$commands"; then
  echo "make play ($targets) would link GoogleTest or Google Benchmark"
  status=1
fi
grep -q -- '-o brivalte ' <<<"$commands" || { echo "make play does not build the engine"; status=1; }
grep -q 'game/.stamp\|game/\.stamp' <<<"$commands" || { echo "make play does not build the sample game"; status=1; }
steps=$(wc -l <<<"$commands")
echo "make play: $steps build steps ($targets)"
exit $status
