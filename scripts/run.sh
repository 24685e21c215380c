#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the standalone application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target Tollivane_Standalone
exec build/targets/Tollivane_artefacts/Release/Standalone/Tollivane "$@"
