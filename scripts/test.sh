#!/usr/bin/env bash
# Installs what is missing, builds, starts the test servers on 127.0.0.1, and runs every test.
# Extra arguments go to ctest (for example: scripts/test.sh -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh Release
status=0
if [ -x scripts/test-servers.sh ]; then
  # Servers someone already runs (another run on this machine) are left running afterwards.
  if scripts/test-servers.sh status >/dev/null 2>&1; then
    scripts/test-servers.sh start
  # A second try: a first start on a machine fresh from installing can trip over its cold disk.
  elif scripts/test-servers.sh start || { sleep 2; scripts/test-servers.sh start; }; then
    trap 'scripts/test-servers.sh stop || true' EXIT
  else
    # The other tests still run; the end-to-end ones fail and say why.
    echo "scripts/test-servers.sh start failed" >&2
    status=1
  fi
fi
# The widget and HTML-view tests get a virtual display; core tests need none.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build --output-on-failure -j "${VOSTREL_TEST_JOBS:-2}" "$@" || status=$?
exit $status
