# Entry points: `make demo` builds everything and shows it at work, `make test`
# builds and runs every test (plain build, then once under ASan and UBSan).
# Both run the set-up first, which installs only what is missing.

JOBS ?= $(shell nproc)
# The builds' own make runs stay quiet about the directories they enter.
export MAKEFLAGS += --no-print-directory
PY2 = $(shell scripts/find_python2.sh)
CMAKE_ARGS = -DPYTHON2_EXECUTABLE=$(PY2) -DPYDEPS_DIR=$(CURDIR)/build/pydeps

.PHONY: setup build build-asan demo test test-asan bench windows wine-test fuzz

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: setup
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)

demo: build
	@scripts/demo_sqlite.sh build
	@scripts/demo_winproxy.sh build

# The sanitizer pass runs first so that the plain run's summary closes the output.
test: test-asan build
	@cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

# Cross-builds both deliverables for Windows into build-win32/ (checked with
# objdump) and the SQLite extension for 64-bit Windows into build-win64/.
windows: setup
	@scripts/build_windows.sh

# The tests labelled windows alone: the shipped 32-bit files under 32-bit Wine.
wine-test: build
	@cd build && ctest --output-on-failure -L windows

bench: setup
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@scripts/bench_sqlite.sh build-bench
	@scripts/bench_winproxy.sh build-bench

# Runs each fuzz target of the SQLite extension for FUZZ_SECONDS (build-fuzz/).
FUZZ_SECONDS ?= 600
fuzz: setup
	@scripts/fuzz.sh $(FUZZ_SECONDS)
