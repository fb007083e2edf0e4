#!/usr/bin/env bash
# A working newsreader without a news account: starts the local test servers, puts a handful of
# French threads on them (scripts/demo_articles.py), and opens Vostrel on a fresh working folder
# where that server and its two demonstration groups are subscribed and already read in.
# Usage: scripts/demo.sh [--no-start] [--root DIR]
#   --root DIR   the working folder (default: a new one under /tmp); emptied first
#   --no-start   prepare everything but do not open the program (for tests)
# VOSTREL_BIN names another folder holding the built programs (default: build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
start=1
root=""
while [ $# -gt 0 ]; do
  case "$1" in
    --no-start) start=0 ;;
    --root) root=$2; shift ;;
    *) echo "usage: $0 [--no-start] [--root DIR]" >&2; exit 2 ;;
  esac
  shift
done

# The news server comes with the tests' tools; the program itself builds without the tests.
scripts/install-deps.sh test
bin=${VOSTREL_BIN:-build/bin}
[ -x "$bin/vostrel" ] && [ -x "$bin/vostrel-tool" ] || VOSTREL_TESTS=0 scripts/build.sh Release
scripts/test-servers.sh status >/dev/null 2>&1 || scripts/test-servers.sh start
# shellcheck disable=SC1091
. /tmp/vostrel-test-servers/servers.env
python3 scripts/demo_articles.py "$STATE_DIR" "$HOST" "$NNTP_PORT"

if [ -z "$root" ]; then
  root=$(mktemp -d /tmp/vostrel-demo.XXXXXX)
else
  rm -rf "$root"
  mkdir -p "$root"
fi
root=$(cd "$root" && pwd)/
tool=("$bin/vostrel-tool" --root "$root")
"${tool[@]}" add-server "$HOST" --port "$NNTP_PORT" --name "Serveur de démonstration" >/dev/null
"${tool[@]}" set-identity "Nouveau Venu" "nouveau.venu@vostrel.demo" >/dev/null
# The server's whole group list, so the group list window has more than the two groups to offer.
"${tool[@]}" groups 1 --refresh --descriptions >/dev/null
for g in vostrel.demo.discussions vostrel.demo.images; do
  forum=$("${tool[@]}" subscribe 1 "$g")
  # The discussions open at start: the first screen shows threads, not an empty list.
  [ "$g" = vostrel.demo.discussions ] && "${tool[@]}" config set Init CodeForumDefaut "$(echo "$forum" | awk '{print $2}')" >/dev/null
  "${tool[@]}" sync-mode 1 "$g" bodies >/dev/null
  "${tool[@]}" sync 1 "$g" --bodies >/dev/null
done
# The identity is set: no first-start set-up.
"${tool[@]}" config set Racine PremierDemarrage 0 >/dev/null
echo "Demo working folder: $root"
if [ "$start" = 1 ]; then
  exec "$bin/vostrel" "/racine:$root"
fi
