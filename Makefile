# The two commands of the README, plus the benchmarks.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, check the form (clang-format, page types and lint),
#               build, run every test (plain, ASan+UBSan, TSan, page, end to end, fuzz)
#   make bench  install what is missing, build optimised, run the benchmarks
#   make fuzz   fuzz the command dispatch for FUZZ_TIME seconds (default 300)
#   make package  build the Debian package $(BUILD)/dorvane_<version>_amd64.deb
#   make windows  cross-build the release build/windows/dorvane.exe with mingw-w64
#   make test-windows   cross-build the Windows suites and run them under Wine (part of make test)
#   make windows-package   the Windows installer and portable zip in $(BUILD)/

JOBS ?= $(shell nproc)
BUILD := build
CMAKE_FLAGS := -G Ninja
# Rebuilds of unchanged sources come from ccache when it is installed (a developer convenience;
# CI builds without it).
ifneq ($(shell command -v ccache 2>/dev/null),)
CMAKE_FLAGS += -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
endif

.PHONY: all setup release release-bench debug asan tsan test test-debug test-asan test-tsan test-ui \
        test-e2e bench run clean fuzz fuzz-build test-fuzz check-format lint package test-package \
        windows-deps windows windows-tests test-windows test-windows-platform windows-package \
        test-windows-package test-windows-e2e

all: release

setup:
	@bash scripts/setup.sh

define configure
	cmake -S . -B $(BUILD)/$(1) $(CMAKE_FLAGS) $(2) > /dev/null
endef

# The program alone: running it needs no benchmark library. `make bench` turns the
# micro-benchmarks on in the same folder, so the benchmarks measure this very build.
release: setup
	$(call configure,release,-DCMAKE_BUILD_TYPE=Release -DDORVANE_TESTS=OFF -DDORVANE_BENCH=OFF -DDORVANE_PACKAGE=ON)
	cmake --build $(BUILD)/release -j $(JOBS)

release-bench: setup
	$(call configure,release,-DCMAKE_BUILD_TYPE=Release -DDORVANE_TESTS=OFF -DDORVANE_BENCH=ON -DDORVANE_PACKAGE=ON)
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
	cd $(BUILD)/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
	  ctest --output-on-failure -L concurrency -j $(JOBS)

# Every tracked C and C++ source as the repository's .clang-format lays it out (a text check, no
# build). Generated sources live under build/, which git does not track.
check-format: setup
	git ls-files -z '*.c' '*.cpp' '*.h' '*.hpp' | xargs -0 -r clang-format --dry-run -Werror

# The page's types (tsc) and lint (ESLint with the TypeScript and Solid rules, no warning let
# through).
lint: setup
	cd ui && npm run --silent lint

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

# The Debian package from the release build, written to $(BUILD)/.
package: release
	cd $(BUILD)/release && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX=$(CURDIR)/$(BUILD)

# Checks the package with lintian, then (as root, with no dorvane package installed) installs
# it, runs it, validates its menu entry and removes it again, leaving nothing behind.
test-package: package
	bash scripts/test_package.sh $(BUILD)

test: check-format lint test-debug test-asan test-tsan test-ui test-e2e test-fuzz test-package \
      test-windows
	@echo "all test suites passed"

bench: release-bench
	bash bench/run.sh

run: release
	bash scripts/run.sh

# Windows: cross-built with mingw-w64 against the target's libraries that scripts/setup-windows.sh
# builds once into build/windows-deps; the tests run under Wine in a private prefix.
WINDOWS_CMAKE := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw64.cmake

windows-deps:
	@JOBS=$(JOBS) bash scripts/setup-windows.sh

# The release program: one build/windows/dorvane.exe (static runtime, no DLL beside it), the
# page embedded as on Linux.
windows: setup windows-deps
	$(call configure,windows,$(WINDOWS_CMAKE) -DCMAKE_BUILD_TYPE=Release -DDORVANE_TESTS=OFF)
	nice cmake --build $(BUILD)/windows -j $(JOBS) --target dorvane

# The Windows suites (platform, scanner, clean-up, app) and the program, for the tests below.
windows-tests: setup windows-deps
	$(call configure,windows-tests,$(WINDOWS_CMAKE) -DCMAKE_BUILD_TYPE=RelWithDebInfo)
	nice cmake --build $(BUILD)/windows-tests -j $(JOBS)

# The Windows suites that run under Wine today (by binary name), then the Windows program
# against the Linux debug build (scan totals, command answers) on the same fixture, then its
# installer and zip, then the page's journey with Chromium against `wine dorvane.exe --serve`.
# The packages and the journey take the program of this build: the same sources as `make
# windows`, with debug information.
WINDOWS_SUITES := ^(platform_tests|platform_trash_tests|platform_trash_refusal_tests|scanner_ignore_tests|scanner_tests|cleanup_tests|app_wire_tests|app_state_tests|app_scan_file_tests|app_commands_tests|host_guard_tests|host_page_tests)$$
test-windows: windows-tests debug
	bash scripts/wine-env.sh with ctest --test-dir $(BUILD)/windows-tests --output-on-failure \
	  -j $(JOBS) -L '$(WINDOWS_SUITES)'
	bash scripts/wine-env.sh with bash scripts/compare-windows.sh $(BUILD)/debug/host/dorvane \
	  $(BUILD)/windows-tests/dorvane.exe
	bash scripts/package-windows.sh $(BUILD)/windows-tests $(BUILD)/windows-tests/package
	bash scripts/test_windows_package.sh $(BUILD)/windows-tests $(BUILD)/windows-tests/package
	bash ui/e2e/run.sh $(BUILD)/windows-tests/dorvane.exe

# The platform layer's suites alone.
test-windows-platform: windows-tests
	bash scripts/wine-env.sh with ctest --test-dir $(BUILD)/windows-tests --output-on-failure -j $(JOBS) -R '^platform'

# The Windows installer (NSIS, packaging/windows/) and the portable zip, from the build of
# `make windows`, written to $(BUILD)/: dorvane-<version>-setup.exe, dorvane-<version>-windows-x64.zip.
windows-package: windows
	bash scripts/package-windows.sh $(BUILD)/windows $(BUILD)

# Installs, runs and uninstalls the installer silently under Wine, and runs the zip's program.
test-windows-package: windows-package
	bash scripts/test_windows_package.sh $(BUILD)/windows $(BUILD)

# The page's journey and the server's guards with Chromium against `wine dorvane.exe --serve`.
test-windows-e2e: windows
	bash ui/e2e/run.sh $(BUILD)/windows/dorvane.exe

clean:
	rm -rf $(BUILD)
