#!/usr/bin/env bash
# Installs what is needed, builds everything, and runs every test twice: in the
# ordinary build and under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
# Compiler cache: a second run, or another clone on the same machine, rebuilds only what
# changed. Paths are taken relative to the clone so that clones share the cache.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
# The desktop program's tests draw their windows on the offscreen platform.
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

# Fuzzing: every harness built with clang, libFuzzer and both sanitizers; the seeds and
# every input that ever failed replayed, then each harness fuzzed for half a minute (the
# campaigns recorded in fuzz/README.md are the long runs).
bash fuzz/ci.sh 30

# The sanitizer build shares the fixture images of the ordinary one.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOBRIN_SANITIZE=ON \
  -DTOBRIN_FIXTURE_DIR="$PWD/build/fixtures"
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize -j "$jobs" --output-on-failure
