#!/usr/bin/env bash
# Builds the libFuzzer targets for the MIME decoder and the yEnc decoding loops with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/. Run them (new inputs go to the
# first folder, the fixtures seed it):
#   mkdir -p /tmp/mime-corpus && build-fuzz/mime_fuzz -max_total_time=300 /tmp/mime-corpus tests/fixtures/mime
#   mkdir -p /tmp/yenc-corpus && build-fuzz/yenc_fuzz -max_total_time=300 /tmp/yenc-corpus tests/fixtures/mime
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/install-deps.sh" test
cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "${VOSTREL_JOBS:-2}"
