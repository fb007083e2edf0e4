#!/usr/bin/env bash
# Installs what is missing, then configures and builds. Usage: scripts/build.sh [Release|Debug]
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh"
type=${1:-Release}
dir=build
[ "$type" = Release ] || dir="build-$(echo "$type" | tr '[:upper:]' '[:lower:]')"
jobs=${VOSTREL_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type"
cmake --build "$dir" -j "$jobs"
