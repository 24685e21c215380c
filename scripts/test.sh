#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds all three deliverables, the tests and the
# benchmarks, and runs every test. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLLIVANE_WARNINGS_AS_ERRORS=ON
cmake --build build --parallel "$jobs"

# macOS builds with clang: a second tree builds the same code with it and runs its unit tests.
# The tests that need JACK, jalv or the VST3 host run in the first tree only.
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLLIVANE_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-clang --parallel "$jobs" --target tollivane_unit_tests \
    tollivane_synth_benchmark tollivane_effect_benchmark tollivane_effect_render tollivane_write_synth_renders

# -noreset: a server that resets when its last client leaves drops a client that connects
# meanwhile, which tests starting and ending side by side do all the time.
xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"; }
xvfb ctest --test-dir build --output-on-failure --parallel "$jobs"
xvfb ctest --test-dir build-clang --output-on-failure --parallel "$jobs" -L unit
