# SPDX-License-Identifier: MIT
# The two commands of the README, plus benchmarks and fuzzing. Everything installs what is
# missing first, so a fresh Debian 12 machine needs nothing else.
JOBS ?= 2
CTEST_JOBS ?= 3
FUZZ_SECONDS ?= 60
SMOKE_SECONDS ?= 10

.PHONY: all deps deps-run build run test test-debug test-tsan test-windows package bench fuzz-build fuzz \
  fuzz-smoke clean

all: build

deps:
	@scripts/install-deps

deps-run:
	@scripts/install-deps run

build: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j$(JOBS)

# Only what the demo runs, so the first `make run` waits neither for the tests to build nor for
# the Windows cross tools and Wine to install.
run: deps-run
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j$(JOBS) --target KivoAdmin kivo-test-server kivoadmin-cli
	@scripts/run-demo build/debug

test: test-debug test-tsan test-windows fuzz-smoke
	@echo "make test: all suites passed"

test-debug: build
	scripts/test-session ctest --test-dir build/debug -j$(CTEST_JOBS) --output-on-failure

# The Qt-free core and the window rules again under ThreadSanitizer (a build without Qt).
test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j$(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir build/tsan -j$(CTEST_JOBS) --output-on-failure -L 'core|window'

# The Qt-free core, the window rules, the Windows backends, the test server, the window
# (KivoAdmin.exe), the command line and the installer cross-built for Windows (mingw-w64), their
# tests run under Wine in the test session's own Wine prefixes; then the same for 32-bit Windows
# (i686), run by Wine's 32-bit side. The builds run the version generator of the native debug
# build.
test-windows: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j$(JOBS) --target kivo-versiongen
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j$(JOBS)
	scripts/test-session scripts/run-windows-tests build/windows $(CTEST_JOBS)
	cmake --preset windows32 >/dev/null
	cmake --build --preset windows32 -j$(JOBS)
	scripts/test-session scripts/run-windows-tests build/windows32 $(CTEST_JOBS)

# The Debian package: a release build with Debian's hardening flags, made into a .deb by CPack.
# Then the Windows installers, 64-bit and 32-bit: release cross builds (mingw-w64, static), each
# made into a per-user installer by makensis; their builds run the version generator of the
# Debian package's build.
package: deps
	cmake --preset package >/dev/null
	cmake --build --preset package -j$(JOBS)
	cd build/package && cpack -G DEB
	cmake --preset package-windows >/dev/null
	cmake --build --preset package-windows -j$(JOBS)
	cmake --preset package-windows32 >/dev/null
	cmake --build --preset package-windows32 -j$(JOBS)
	@echo "make package: $$(ls build/package/*.deb) $$(ls build/package-windows/*-setup.exe) $$(ls build/package-windows32/*-setup.exe)"

# Both builds first, then every benchmark: one that fails is named at the end and the others
# still run (scripts/run-bench).
bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j$(JOBS)
	cmake --preset bench-windows >/dev/null
	cmake --build --preset bench-windows -j$(JOBS) --target window_bench
	scripts/run-bench build/release build/bench-windows

fuzz-build: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j$(JOBS)

fuzz: fuzz-build
	scripts/run-fuzz build/fuzz $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	scripts/run-fuzz build/fuzz $(SMOKE_SECONDS)

clean:
	rm -rf build
