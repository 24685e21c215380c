#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds all three deliverables, the tests and the
# benchmarks, and runs every test. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"

# The saved-state restore reads untrusted bytes: run its tests under the sanitizers too.
cmake -S . -B build-sanitizers -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLLIVANE_SANITIZERS=ON
cmake --build build-sanitizers --parallel "$jobs" --target tollivane_state_tests

status=0
(cd build && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$jobs") || status=1
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    xvfb-run -a build-sanitizers/tests/tollivane_state_tests || status=1
exit $status
