# Front door: make run, make test, make bench, make package. Each installs what is missing
# first: what building and running need, and for make test and make bench what the tests use.
.PHONY: deps test-deps run test bench build install uninstall package clean demo fuzz

JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local
RELEASE_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
# make fuzz: seconds each target runs, and the memory it may hold (the decode budget,
# 192 MB, as the largest single allocation; the process with AddressSanitizer's own).
FUZZ_SECONDS ?= 180
FUZZ_MALLOC_MB ?= 192
FUZZ_RSS_MB ?= 2048
FUZZ_JOBS ?= 1

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --test

build: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLUMAROO_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	@scripts/run

test: test-deps
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
	  -DLUMAROO_SANITIZE=ON -DLUMAROO_BUILD_TESTS=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)
	@cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

bench: test-deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DLUMAROO_BUILD_TESTS=OFF -DLUMAROO_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@scripts/bench $(BENCH_DIR)

# The widget, once started, comes back at every login until it is closed from its menu.
install: build
	@cmake --install $(RELEASE_DIR) --prefix $(PREFIX)
	@echo "Installed into $(PREFIX). Start the widget once (Lumaroo Widget in your menu, or"
	@echo "$(PREFIX)/bin/lumaroo-widget): it comes back at every login until you close it from its menu."

# Removes what make install wrote, and the widget's login entries for it; the photos stay.
uninstall:
	@scripts/uninstall $(PREFIX) $(RELEASE_DIR)/install_manifest.txt

# A Debian package of the release build: build/release/lumaroo_<version>_<arch>.deb
package: build
	@cd $(RELEASE_DIR) && cpack -G DEB >/dev/null
	@ls $(RELEASE_DIR)/lumaroo_*.deb

# Each fuzz target (tests/fuzz) under libFuzzer for FUZZ_SECONDS, from its corpus; what it
# finds is written to build/fuzz/findings/<target>/ (add it to the corpus once fixed).
fuzz: test-deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLUMAROO_BUILD_TESTS=OFF -DLUMAROO_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $${FUZZ_TARGETS:-$$(cut -d: -f1 $(FUZZ_DIR)/fuzz-targets.txt | tr '\n' ' ')}
	@scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_MALLOC_MB) $(FUZZ_RSS_MB) $(FUZZ_JOBS)

clean:
	rm -rf build
