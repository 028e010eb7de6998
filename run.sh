#!/usr/bin/env bash
# Installs the dependencies, builds the release plug-in and runs its main job.
set -euo pipefail
cd "$(dirname "$0")"
./tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQDX2_TESTS=OFF >/dev/null
cmake --build build/release
./tools/main-job.sh build/release
