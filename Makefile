# Kestrix: top-level commands.
#   make test      install what is missing, build, run every test
#   make run       install what is missing, build and start the program: the GUI
#                  when DISPLAY or WAYLAND_DISPLAY is set, else the headless
#                  control interface on standard input/output (RUN_ARGS are
#                  passed on)
#   make sanitize  the tests again under AddressSanitizer/UBSan and ThreadSanitizer
#   make bench     build and run the benchmarks
#   make fuzz      build and run the libFuzzer targets (FUZZ_SECONDS each), then
#                  random person-paced input on the GUI under AddressSanitizer
#                  (GUI_FUZZ_SEEDS seeds from GUI_FUZZ_FIRST, JOBS at a time)

BUILD        ?= build
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 30
GUI_FUZZ_SEEDS ?= 1000
GUI_FUZZ_FIRST ?= 1000
CMAKE        ?= cmake
GEN          := -G Ninja
# make test and make sanitize build with warnings as errors (CI does the same
# with -DKESTRIX_WERROR=ON); a plain cmake build does not.
WERROR       := -DKESTRIX_WERROR=ON

.PHONY: all deps build test run sanitize bench fuzz clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	$(CMAKE) -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test: deps $(BUILD)/build.ninja
	$(CMAKE) -S . -B $(BUILD) $(WERROR) > /dev/null
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

RUN_ARGS ?=
# The GUI needs a display; without one the program runs headless on standard
# input/output.
RUN_MODE = $(if $(DISPLAY)$(WAYLAND_DISPLAY),,--headless --control-stdio)
# The build reports on standard error: standard output is the program's.
run:
	@$(MAKE) --no-print-directory build 1>&2
	@exec $(BUILD)/app/kestrix $(RUN_MODE) $(RUN_ARGS)

build-asan/build.ninja:
	$(CMAKE) -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRIX_SANITIZE=address -DKESTRIX_BENCH=OFF

build-tsan/build.ninja:
	$(CMAKE) -S . -B build-tsan $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_SANITIZE=thread -DKESTRIX_BENCH=OFF

# Engine and threading tests run under ThreadSanitizer, everything else under ASan/UBSan.
TSAN_TESTS ?= ^(engine|channel|control_)
# Only the test files that run under TSan are built there (KESTRIX_TEST_FILES); each
# file's name builds the test program that holds it.
TSAN_TARGETS = $(shell find tests -name '*_test.cpp' -printf '%f\n' | sed 's/\.cpp$$//' | grep -E '$(TSAN_TESTS)')
sanitize: deps build-asan/build.ninja build-tsan/build.ninja
	$(CMAKE) -S . -B build-asan $(WERROR) > /dev/null
	$(CMAKE) -S . -B build-tsan $(WERROR) -DKESTRIX_TEST_FILES='$(TSAN_TESTS)' > /dev/null
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600 -E '$(TSAN_TESTS)'
	$(CMAKE) --build build-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600 -R '$(TSAN_TESTS)' --no-tests=ignore

bench: deps $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	@set -e; for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

build-fuzz/build.ninja:
	CC=clang CXX=clang++ $(CMAKE) -S . -B build-fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_FUZZ=ON

fuzz: deps build-fuzz/build.ninja build-asan/build.ninja
	$(CMAKE) --build build-fuzz -j $(JOBS)
	@set -e; for f in build-fuzz/tests/fuzz/*_fuzz; do \
		[ -x "$$f" ] || continue; name=$$(basename $$f); \
		mkdir -p build-fuzz/corpus/$$name build-fuzz/artifacts; seeds=tests/fuzz/corpus/$$name; [ -d $$seeds ] || seeds=; \
		echo "== $$name ($(FUZZ_SECONDS) s)"; \
		$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/$$name- \
			build-fuzz/corpus/$$name $$seeds; \
	done
	$(CMAKE) -S . -B build-asan $(WERROR) > /dev/null
	$(CMAKE) --build build-asan -j $(JOBS) --target gui_tests
	@echo "== random person-paced GUI input ($(GUI_FUZZ_SEEDS) seeds from $(GUI_FUZZ_FIRST))"
	cd build-asan/tests && KESTRIX_RANDOM_SEEDS=$(GUI_FUZZ_FIRST):$(GUI_FUZZ_SEEDS) KESTRIX_RANDOM_JOBS=$(JOBS) \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ./gui_tests --gtest_filter='RandomPersonInput.*'

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
