#!/usr/bin/env bash
# Installs what is missing, then configures and builds. Usage: scripts/build.sh [Release|Debug]
# VOSTREL_TESTS=0 builds only the programs (and needs only what running them needs).
set -euo pipefail
cd "$(dirname "$0")/.."
tests=${VOSTREL_TESTS:-1}
if [ "$tests" = 0 ]; then
  "$PWD/scripts/install-deps.sh" run
  testing=OFF
else
  "$PWD/scripts/install-deps.sh" test
  testing=ON
fi
type=${1:-Release}
dir=build
[ "$type" = Release ] || dir="build-$(echo "$type" | tr '[:upper:]' '[:lower:]')"
jobs=${VOSTREL_JOBS:-$(nproc)}
# Paths below the top folder are hashed relative, so work trees in other folders share cache hits.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$PWD")}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVOSTREL_BUILD_TESTS=$testing -DVOSTREL_BUILD_BENCH=$testing
# Qt's automatic moc keeps a parse cache that can miss headers added since the last build (the
# link then fails on a missing vtable); start it afresh whenever the set of headers changed.
sum=$(find src tests tools bench -name '*.h' -o -name '*.ui' | sort | md5sum | cut -d' ' -f1)
if [ "$(cat "$dir/.headers.md5" 2>/dev/null)" != "$sum" ]; then
  find "$dir" \( -name ParseCache.txt -o -path '*_autogen/timestamp' \) -delete 2>/dev/null || true
  echo "$sum" > "$dir/.headers.md5"
fi
cmake --build "$dir" -j "$jobs"
