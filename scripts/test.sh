#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds all three deliverables, the tests and the
# benchmarks, and runs every test. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"

cd build
# -noreset: a server that resets when its last client leaves drops a client that connects
# meanwhile, which tests starting and ending side by side do all the time.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --output-on-failure --parallel "$jobs"
