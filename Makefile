# Front door: `make run` and `make test` do everything on a fresh machine.
NPROC      := $(shell nproc 2>/dev/null || echo 2)
CMAKE_GEN  := -G Ninja
ARGS       ?=
FUZZ_SECS  ?= 30
BENCH_REPS ?= 5
BENCH_MIN_TIME ?= 0.1
BENCH_FILTER ?=

.PHONY: all deps test run bench fuzz build-test build-release clean

all: build-release

deps:
	@bash scripts/install-deps

build-test: deps
	@[ -f build/test/build.ninja ] || cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZZ_SANITIZE=ON -DZZ_TESTS=ON
	cmake --build build/test -j $(NPROC)

test: build-test
	cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(NPROC)

build-release: deps
	@[ -f build/release/build.ninja ] || cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZZ_TESTS=OFF
	cmake --build build/release -j $(NPROC) --target ravazidedoraror

# The program's own exit status (1 after -help, for instance) is reported,
# not turned into a make failure.
run: build-release
	@./build/release/ravazidedoraror $(ARGS); rc=$$?; \
	  [ $$rc -eq 0 ] || echo "ravazidedoraror exited with status $$rc"

# Each ours/peer pair BENCH_REPS times, interleaved, one process per run;
# BENCH_FILTER (a regular expression) picks benchmarks by name.
bench: deps
	@[ -f build/bench/build.ninja ] || cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZZ_TESTS=OFF -DZZ_BENCH=ON
	cmake --build build/bench -j $(NPROC)
	@rm -rf build/bench/results; mkdir -p build/bench/results
	@python3 bench/run.py --reps $(BENCH_REPS) --min-time $(BENCH_MIN_TIME) --filter '$(BENCH_FILTER)' \
	  --out build/bench/results build/bench/bench/bench_*; rc=$$?; \
	  python3 bench/table.py build/bench/results; exit $$rc

fuzz: deps
	@[ -f build/fuzz/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_TESTS=OFF -DZZ_FUZZ=ON
	cmake --build build/fuzz -j $(NPROC)
	@failed=""; for f in build/fuzz/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  corpus=fuzz/corpus/$${name#fuzz_}; work=build/fuzz/corpus/$${name#fuzz_}; \
	  crashes=build/fuzz/crashes/$${name#fuzz_}; \
	  seeds=build/fuzz/fuzz/seeds/$${name#fuzz_}; \
	  mkdir -p $$work $$crashes; [ -d $$corpus ] && cp -n $$corpus/* $$work/ 2>/dev/null || true; \
	  [ -d $$seeds ] && cp -n $$seeds/* $$work/ 2>/dev/null || true; \
	  echo "== $$name ($(FUZZ_SECS)s)"; \
	  $$f -max_total_time=$(FUZZ_SECS) -print_final_stats=1 -artifact_prefix=$$crashes/ $$work \
	    || failed="$$failed $$name"; done; \
	  if [ -n "$$failed" ]; then echo "fuzz: failures in$$failed (inputs under build/fuzz/crashes/)"; exit 1; fi

clean:
	rm -rf build
