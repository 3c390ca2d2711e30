# The two commands of the README, and a few for developers.
#   make play   set up, build, and play the bundled sample game in a window
#   make test   set up, build, and run every test headless
BUILD ?= build
# The benchmarks measure the optimised build (-O3), in a folder of its own.
BENCH_BUILD ?= build-release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The package set tools/setup.sh installs: play for the player's build, test
# (the default) for the tests and benchmarks too.
PACKAGES ?= test
# What the build builds: everything unless a target narrows it. make play
# builds only what it plays: the engine, the sample game (with the tools that
# make it) and the sound-device probe that tools/play.sh asks.
TARGETS ?=
PLAY_TARGETS = brivalte sample_game audioprobe

.PHONY: play test setup build bench clean

setup:
	@tools/setup.sh $(PACKAGES)

build: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) $(if $(strip $(TARGETS)),--target $(TARGETS))

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 --no-tests=error

play: PACKAGES = play
play: TARGETS = $(PLAY_TARGETS)
play: build
	@tools/play.sh $(BUILD)

bench: setup
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)
