#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program (arguments are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh Release
exec build/bin/vostrel "$@"
