#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds all three deliverables, the tests and the
# benchmarks, and runs every test. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test_steps.sh

bash scripts/setup.sh

jobs=$(nproc)
configure_gcc_tree build
cmake --build build --parallel "$jobs"

# macOS builds with clang: a second tree builds the same code with it and runs its unit tests.
# The tests that need JACK, jalv or the VST3 host run in the first tree only.
configure_clang_tree build-clang
cmake --build build-clang --parallel "$jobs" --target tollivane_unit_tests \
    tollivane_synth_benchmark tollivane_effect_benchmark tollivane_effect_render tollivane_write_synth_renders

run_gcc_tests build
run_clang_tests build-clang
