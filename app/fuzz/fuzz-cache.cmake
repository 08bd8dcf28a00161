# Initial cache for the fuzz build: `cmake -C app/fuzz/fuzz-cache.cmake -S . -B build/fuzz`.
# Everything is compiled by clang with coverage instrumentation for libFuzzer plus ASan and
# UBSan; only the fuzz target links the libFuzzer driver. The compat directory supplies
# std::expected where clang's own C++23 support falls short.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(CMAKE_C_FLAGS "-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
    CACHE STRING "")
set(CMAKE_CXX_FLAGS
    "-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all -isystem ${CMAKE_CURRENT_LIST_DIR}/compat"
    CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
set(DORVANE_TESTS OFF CACHE BOOL "")
set(DORVANE_FUZZ ON CACHE BOOL "")
