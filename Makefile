# The two commands of the README, plus the benchmarks.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run every test (plain, ASan+UBSan, TSan)
#   make bench  install what is missing, build optimised, run the benchmarks
#   make fuzz   fuzz the command dispatch for FUZZ_TIME seconds (default 300)
#   make test-windows-platform   cross-build the Windows platform layer and run its tests under Wine

JOBS ?= $(shell nproc)
BUILD := build
CMAKE_FLAGS := -G Ninja
# Rebuilds of unchanged sources come from ccache when it is installed (a developer convenience;
# CI builds without it).
ifneq ($(shell command -v ccache 2>/dev/null),)
CMAKE_FLAGS += -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
endif

.PHONY: all setup release debug asan tsan test test-debug test-asan test-tsan test-ui test-e2e bench run clean \
        fuzz fuzz-build test-fuzz windows-deps windows-platform test-windows-platform

all: release

setup:
	@bash scripts/setup.sh

$(BUILD)/%/build.ninja:
	@:

define configure
	cmake -S . -B $(BUILD)/$(1) $(CMAKE_FLAGS) $(2) > /dev/null
endef

release: setup
	$(call configure,release,-DCMAKE_BUILD_TYPE=Release -DDORVANE_TESTS=OFF -DDORVANE_BENCH=ON)
	cmake --build $(BUILD)/release -j $(JOBS)

debug: setup
	$(call configure,debug,-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD)/debug -j $(JOBS)

asan: setup
	$(call configure,asan,-DCMAKE_BUILD_TYPE=Debug -DDORVANE_SANITIZE=address -DDORVANE_GUI=OFF)
	cmake --build $(BUILD)/asan -j $(JOBS)

tsan: setup
	$(call configure,tsan,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVANE_SANITIZE=thread -DDORVANE_GUI=OFF)
	cmake --build $(BUILD)/tsan -j $(JOBS)

test-debug: debug
	cd $(BUILD)/debug && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

test-tsan: tsan
	cd $(BUILD)/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -L concurrency -j $(JOBS)

# The page's unit tests (Vitest).
test-ui: setup
	cd ui && npm run --silent test

# End to end: Chromium against `dorvane --serve`, and the window under Xvfb (screenshot kept in
# artifacts/).
test-e2e: debug
	bash ui/e2e/run.sh $(BUILD)/debug/host/dorvane

# The command dispatch under libFuzzer (clang, ASan+UBSan, its own build). New inputs collect in
# build/fuzz/corpus, crashing ones in build/fuzz/; the test suite fuzzes for 30 seconds.
FUZZ_TIME ?= 300

define run_fuzz
	mkdir -p $(BUILD)/fuzz/corpus
	$(BUILD)/fuzz/app/dorvane_commands_fuzz -max_total_time=$(1) -print_final_stats=1 \
	  -dict=app/fuzz/commands.dict -artifact_prefix=$(BUILD)/fuzz/ \
	  $(BUILD)/fuzz/corpus app/fuzz/corpus
endef

fuzz-build: setup
	$(call configure,fuzz,-C app/fuzz/fuzz-cache.cmake)
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target dorvane_commands_fuzz

fuzz: fuzz-build
	$(call run_fuzz,$(FUZZ_TIME))

test-fuzz: fuzz-build
	$(call run_fuzz,30)

test: test-debug test-asan test-tsan test-ui test-e2e test-fuzz
	@echo "all test suites passed"

bench: release
	bash bench/run.sh

run: release
	bash scripts/run.sh

# Windows: cross-built with mingw-w64 against the target's libraries that scripts/setup-windows.sh
# builds once into build/windows-deps; the tests run under Wine in a private prefix.
WINDOWS_CMAKE := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw64.cmake

windows-deps:
	@JOBS=$(JOBS) bash scripts/setup-windows.sh

# The platform layer and its tests (the layers above it are not ported yet).
windows-platform: windows-deps
	$(call configure,windows-tests,$(WINDOWS_CMAKE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVANE_PLATFORM_ONLY=ON)
	nice cmake --build $(BUILD)/windows-tests -j $(JOBS)

test-windows-platform: windows-platform
	bash scripts/wine-env.sh with ctest --test-dir $(BUILD)/windows-tests --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
