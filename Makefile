# Entry points: `make demo` builds everything and shows it at work, `make test`
# builds and runs the tests (once under ASan and UBSan, then the plain build,
# the 32-bit Windows files under Wine included). Both run the set-up first,
# which installs only what is missing. The long checks (fuzzing, valgrind, curl)
# are `make check-long`; CI runs both.

JOBS ?= $(shell nproc)
# The builds' own make runs stay quiet about the directories they enter.
export MAKEFLAGS += --no-print-directory
CTEST = ctest --output-on-failure -j $(JOBS)

.PHONY: setup build build-asan demo test test-asan test-windows check-long release bench fuzz

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: setup
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)

demo: build
	@scripts/demo_sqlite.sh build
	@scripts/demo_winproxy.sh build
	@scripts/demo_host_windows.sh build

# The sanitizer pass runs first so that the plain run's summary closes the output.
test: test-asan build
	@$(CTEST) --test-dir build -LE long

test-asan: build-asan
	@$(CTEST) --test-dir build-asan -LE long

# The Windows files alone: objdump checks and their runs under Wine.
test-windows: build
	@$(CTEST) --test-dir build -L windows

# Fuzzing, the tests under valgrind's memcheck, the proxy stand-in against curl,
# and the release built a second time in another folder, which must give the same bytes.
check-long: build
	@$(CTEST) --test-dir build -L long

# build/dist/: the per-platform archives, the module's wheels and SHA256SUMS.
release: build
	@cmake --build build --target release

bench: setup
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVANE_WINDOWS_BUILDS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@scripts/bench_sqlite.sh build-bench
	@scripts/bench_winproxy.sh build-bench

# Runs each fuzz target of the SQLite extension in build-fuzz/, for the time
# scripts/fuzz.sh gives it unless FUZZ_SECONDS says otherwise.
fuzz: setup
	@scripts/fuzz.sh
