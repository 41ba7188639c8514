#!/usr/bin/env bash
# Installs what is missing, builds the system and runs it from the build's
# own machine root (./run), on the embedded SQLite database.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD_DIR=build
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

export VELMORA_ROOT="$PWD/run"
mkdir -p "$VELMORA_ROOT"/{bin,lib,web,log,run,data}
echo "Built. Machine root: $VELMORA_ROOT"
echo "The service host is not part of this build yet; nothing is started."
