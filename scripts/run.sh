#!/usr/bin/env bash
# Installs what building and running need, builds the programs, and starts Vostrel (arguments
# are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
VOSTREL_TESTS=0 scripts/build.sh Release
exec build/bin/vostrel "$@"
