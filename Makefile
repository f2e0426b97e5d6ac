# The two commands a new user needs: `make run` and `make test`. Both install
# what is missing first.
BUILD ?= build
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local

.PHONY: all deps build run test bench gallery install uninstall clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/whorlmap $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DWHORLMAP_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target orbits_bench
	$(BUILD)/bench/orbits_bench

gallery: build
	scripts/gallery $(BUILD)/whorlmap

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last install put in place, as its manifest lists it.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs rm -fv < $(BUILD)/install_manifest.txt

clean:
	rm -rf $(BUILD)
