# The two commands a new user needs: `make run` and `make test`. Both install
# what is missing first: `make run` only what building and running the
# program takes, `make test` what the tests take too.
BUILD ?= build
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local

# Each step of the tests ends with a line "== STEP: M min S s, ... since the
# start" (scripts/step), so that a CI log shows where its time went. The
# start is taken once, by the first make, and handed to the makes it runs.
ifndef WHORLMAP_START
WHORLMAP_START := $(shell date +%s)
endif
export WHORLMAP_START
STEP = scripts/step

.PHONY: all deps deps-run program build run test check test-arm64 test-libcxx test-tsan test-tsan-engine \
	test-tsan-window fuzz bench bench-film bench-threads mathcheck gallery install uninstall clean web serve \
	bench-web test-deb deb

all: build

deps:
	@scripts/install-deps test

deps-run:
	@scripts/install-deps run

# The program alone. A build folder made here has no tests, which need more
# packages; one that `make test` made keeps them.
program: deps-run
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release \
		$(if $(wildcard $(BUILD)/CMakeCache.txt),,-DWHORLMAP_TESTS=OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target whorlmap

# The program and every test.
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DWHORLMAP_TESTS=ON >/dev/null
	@$(STEP) "build" cmake --build $(BUILD) -j $(JOBS)

run: program
	$(BUILD)/whorlmap $(ARGS)

# Every test, then every test again with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded drawing and the window under
# ThreadSanitizer, the engine's and control's tests built for 64-bit ARM,
# the clang and libc++ build's pictures, and a short run of each fuzz target.
# A test that hangs fails after TEST_TIMEOUT seconds instead of holding
# the run up (tests that need longer say so themselves).
TEST_TIMEOUT ?= 600
test: build
	$(STEP) "tests" ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT)
	@cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWHORLMAP_SANITIZE=ON >/dev/null
	@$(STEP) "sanitizers' build" cmake --build $(BUILD)-sanitize -j $(JOBS)
	$(STEP) "tests under the sanitizers" ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS) \
		--timeout $(TEST_TIMEOUT)
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory test-arm64
	@$(MAKE) --no-print-directory test-libcxx
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=30
	@$(MAKE) --no-print-directory test-deb
	@$(STEP) "make test, all passed"

# The loop to run after each change: every test of the one build but those
# of the web page (label web), which build it with Emscripten first, then
# the cross build for 64-bit ARM and a few seconds of each fuzz target.
# `make test` runs the rest before a change goes in.
CHECK_FUZZ_SECONDS ?= 5
check: build
	$(STEP) "tests" ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT) -LE web
	@$(MAKE) --no-print-directory test-arm64
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(CHECK_FUZZ_SECONDS)
	@$(STEP) "make check, all passed"

# The threaded drawing and the window's own thread under ThreadSanitizer:
# the engine's tests and the real binary in a window. The window test that
# gives an 8192x8192 picture one second to end is left out here: every
# byte of such a frame is a checked step under ThreadSanitizer, and the
# other builds run it.
test-tsan: deps
	@cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWHORLMAP_TSAN=ON >/dev/null
	@$(STEP) "ThreadSanitizer build" cmake --build $(BUILD)-tsan -j $(JOBS) --target engine_test window_test whorlmap
	@$(MAKE) --no-print-directory -j 2 --output-sync=target test-tsan-engine test-tsan-window

# test-tsan's two halves, side by side (each one's output whole once it
# ends): the window's tests spend most of their time waiting for the
# program and the X server, time the engine's tests then use.
test-tsan-engine:
	TSAN_OPTIONS=halt_on_error=1 $(STEP) "engine tests under ThreadSanitizer" $(BUILD)-tsan/tests/engine_test
test-tsan-window:
	TSAN_OPTIONS=halt_on_error=1 $(STEP) "window tests under ThreadSanitizer" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
		$(BUILD)-tsan/tests/window_test \
		--gtest_filter=-WindowTest.AKeyOrACloseEndsAHugePictureAtOnce

# The program built with clang and libc++ must draw what the GCC and
# libstdc++ build draws.
test-libcxx: build
	@cmake -S . -B $(BUILD)-libcxx -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
		-DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ -DWHORLMAP_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	@$(STEP) "clang and libc++ build" cmake --build $(BUILD)-libcxx -j $(JOBS) --target whorlmap
	$(STEP) "clang and libc++ pictures" tests/system/same_pictures.sh $(BUILD)/whorlmap $(BUILD)-libcxx/whorlmap

# The portable sweeps on another processor: a cross build for 64-bit ARM
# whose engine and control tests run under qemu-user.
test-arm64: deps
	@cmake -S . -B $(BUILD)-arm64 -DCMAKE_TOOLCHAIN_FILE=tools/aarch64-linux-gnu.cmake \
		-DCMAKE_BUILD_TYPE=Release >/dev/null
	@$(STEP) "64-bit ARM build" cmake --build $(BUILD)-arm64 -j $(JOBS)
	$(STEP) "64-bit ARM tests" ctest --test-dir $(BUILD)-arm64 --output-on-failure -j $(JOBS) --timeout $(TEST_TIMEOUT)

# The Debian package, built with Debian's own tools from the debian/
# folder into $(BUILD)-deb/.
deb: deps
	@$(STEP) "Debian package" scripts/make-deb $(BUILD)-deb

# lintian on the package; as root, also installing it with apt, drawing a
# picture with the installed program and removing it again.
test-deb: deb
	$(STEP) "Debian package test" tests/packaging/deb_test.sh $(BUILD)-deb

# Long fuzz runs: make fuzz FUZZ_SECONDS=3600
FUZZ_SECONDS ?= 600
fuzz: deps
	@cmake -S . -B $(BUILD)-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DWHORLMAP_FUZZ=ON -DWHORLMAP_TESTS=OFF -DFUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@$(STEP) "fuzz targets' build" cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets
	$(STEP) "fuzz targets" ctest --test-dir $(BUILD)-fuzz --output-on-failure -j $(JOBS) \
		--timeout $$(( $(FUZZ_SECONDS) + 120 ))

bench: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DWHORLMAP_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target orbits_bench window_bench crmath_bench explore_latency chaos_bench
	$(BUILD)/bench/orbits_bench
	$(BUILD)/bench/chaos_bench
	$(BUILD)/bench/crmath_bench
	xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/bench/window_bench
	xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/bench/explore_latency

# A film: the whole process on one thread and on all, its frames drawn
# alone, and its peak memory for 300 and 3000 frames (bench/film_bench.cpp).
bench-film: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DWHORLMAP_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target film_bench
	$(BUILD)/bench/film_bench

# Whole --output pictures on 1, 2, 4, 8 and all threads: seconds and peak
# memory, with the program's start and its PNG file (bench/threads).
# make bench-threads BEFORE=path/to/another/whorlmap times both in one run.
bench-threads: build
	bench/threads $(BUILD)/whorlmap $(BEFORE)

# The web page, as static files in $(BUILD_WEB)/; make serve shows it on
# this machine at the address it prints.
BUILD_WEB ?= build-web
WEB_PORT ?= 8000
web: deps
	@scripts/build-web $(BUILD_WEB)

serve: web
	@node scripts/serve-web.mjs $(BUILD_WEB) $(WEB_PORT)

# The page's size, start and points a second against the desktop's portable
# sweeps, then its memory and Save PNG's time by picture size, and its
# processor time while a density picture stands still, and how promptly a
# film's Stop acts, in a headless Chromium.
bench-web: web
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DWHORLMAP_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target sweep_rate
	tests/web/own-network node bench/web_bench.mjs $(BUILD_WEB) $(BUILD)/bench/sweep_rate
	tests/web/own-network node bench/web_memory.mjs $(BUILD_WEB)
	tests/web/own-network node bench/web_idle.mjs $(BUILD_WEB)
	tests/web/own-network node bench/web_film_pace.mjs $(BUILD_WEB)

# Long runs of the correctly rounded functions against MPFR, N arguments
# each, on every core: make mathcheck N=1000000000
N ?= 10000000
mathcheck: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target crmath_check
	$(BUILD)/tests/crmath_check $(N)

gallery: program
	scripts/gallery $(BUILD)/whorlmap

install: program
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last install put in place, as its manifest lists it.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs rm -fv < $(BUILD)/install_manifest.txt

clean:
	rm -rf $(BUILD) $(BUILD)-deb $(BUILD)-sanitize $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-arm64 $(BUILD)-libcxx $(BUILD_WEB)
