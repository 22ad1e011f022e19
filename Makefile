# Entry points: `make demo` builds everything and shows it at work, `make test`
# builds and runs the tests (once under ASan and UBSan, then the plain build,
# the 32-bit Windows files under Wine included). Both run the set-up first,
# which installs only what is missing. The long checks (fuzzing, valgrind, curl)
# are `make check-long`; CI runs both. Configure and build output goes to
# BUILD_DIR/make.log, one line on the terminal per step (the log's last lines
# when a step fails).
#
# JOBS (default: the number of cores) is how many jobs every build and run
# below takes: make's and CTest's own, and through BUILD_JOBS the scripts'
# (the Windows Python, libffi, the fuzzing, the release's second build).

JOBS ?= $(shell nproc)
export BUILD_JOBS := $(JOBS)
# The builds' own make runs stay quiet about the directories they enter.
export MAKEFLAGS += --no-print-directory
CTEST = ctest --output-on-failure -j $(JOBS)
STEP = scripts/step.sh

.PHONY: setup build build-asan demo test test-asan test-windows check-long release bench fuzz

# CPython's source, fetched by a first set-up that builds Python 2.7, is kept
# in build/sources, where build/ finds it.
setup:
	@ORVANE_SOURCES="$(CURDIR)/build/sources" scripts/setup.sh

build: setup
	@$(STEP) --new build/make.log "build: configuring build/ (log: build/make.log)" \
	  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@$(STEP) build/make.log "build: building build/, the Windows files included (first time: about 30 s with 3 jobs)" \
	  cmake --build build -j $(JOBS)

build-asan: setup
	@$(STEP) --new build-asan/make.log "build-asan: configuring build-asan/ (log: build-asan/make.log)" \
	  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON
	@$(STEP) build-asan/make.log "build-asan: building build-asan/ with ASan and UBSan (first time: about 30 s with 3 jobs)" \
	  cmake --build build-asan -j $(JOBS)

demo: build
	@scripts/demo_sqlite.sh build
	@scripts/demo_winproxy.sh build
	@cmake --build build --target demo_host_windows
	@build/demo-host-windows

# The sanitizer pass runs first so that the plain run's summary closes the output.
test: test-asan build
	@echo "test: the tests in build/ (first time: about 2 minutes with 3 jobs, the Windows hosts built once)"
	@$(CTEST) --test-dir build -LE long

test-asan: build-asan
	@echo "test-asan: the tests in build-asan/ under ASan and UBSan (about 1 minute with 3 jobs)"
	@$(CTEST) --test-dir build-asan -LE long

# The Windows files alone: objdump checks and their runs under Wine.
test-windows: build
	@$(CTEST) --test-dir build -L windows

# Fuzzing (the proxy module's fuzzer in the sanitizer build), the tests under
# valgrind's memcheck, the proxy stand-in against curl, the examples of
# docs/clients.md in APSW, sqlite-utils and Datasette, and the release built a
# second time in another folder, which must give the same bytes.
check-long: build-asan build
	@echo "check-long: the long tests in build-asan/ (the fuzzer, about 2 minutes), then in build/ (about 3 minutes with 3 jobs)"
	@$(CTEST) --test-dir build-asan -L long
	@$(CTEST) --test-dir build -L long

# build/dist/: the per-platform archives, the module's wheels and SHA256SUMS.
release: build
	@$(STEP) build/make.log "release: building the release into build/dist/" \
	  cmake --build build --target release
	@cat build/dist/SHA256SUMS

# The Linux benchmarks in build-bench/, then the 64-bit Windows module's row
# under 64-bit Wine, with the Windows files and hosts of build/.
bench: setup build
	@$(STEP) --new build-bench/make.log "bench: configuring build-bench/ (log: build-bench/make.log)" \
	  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVANE_WINDOWS_BUILDS=OFF
	@$(STEP) build-bench/make.log "bench: building build-bench/ and the benchmarks' own targets" \
	  cmake --build build-bench -j $(JOBS) --target all winproxy_api_baseline
	@scripts/bench_sqlite.sh build-bench
	@cmake --build build-bench --target bench_winproxy
	@cmake --build build --target bench_winproxy_windows

# Explores new inputs: each fuzz target of the SQLite extension in build-fuzz/,
# then the proxy module's fuzzer in build-asan/, for the time scripts/fuzz.sh
# gives each unless FUZZ_SECONDS says otherwise; it says which targets, for how
# long and how many at once.
fuzz: build-asan
	@scripts/fuzz.sh
