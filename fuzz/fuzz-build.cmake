# Initial cache of the fuzz build: the whole project compiled by clang with the fuzzer's
# coverage hooks and both sanitizers, so that every library a fuzz target links is
# instrumented like the target itself. Used by scripts/fuzz.sh:
#
#     cmake -S . -B build/fuzz -G Ninja -C fuzz/fuzz-build.cmake
#
# clang 14 is named on purpose: its fuzzer runtime is the libclang-rt-14-dev package.
set(CMAKE_CXX_COMPILER clang++-14 CACHE STRING "")
# Debug adds only -g; the optimisation level below is the one the fuzzers run at.
set(CMAKE_BUILD_TYPE Debug CACHE STRING "")
# -fsanitize=fuzzer-no-link gives every object file the coverage hooks without libFuzzer's
# main(); the targets in fuzz/ add -fsanitize=fuzzer themselves. Undefined behaviour stops
# the run (no recovery), so libFuzzer sees it as a crash and keeps the input.
set(CMAKE_CXX_FLAGS
    "-Wall -Wextra -Wconversion -Wsign-conversion -O2 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
    CACHE STRING "")
set(CROSSFADE_BUILD_FUZZERS ON CACHE BOOL "Build the fuzz targets in fuzz/")
# The fuzz build needs only the readers; tests and benchmarks have their own builds.
set(CROSSFADE_BUILD_TESTS OFF CACHE BOOL "")
set(CROSSFADE_BUILD_BENCHMARKS OFF CACHE BOOL "")
