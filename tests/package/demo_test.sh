#!/usr/bin/env bash
# scripts/demo.sh as a newcomer runs it, without opening the window: the demonstration groups on
# the local news server, and a working folder where both are subscribed, read in with their bodies
# and threaded. Usage: demo_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

VOSTREL_BIN=$bin "$src/scripts/demo.sh" --no-start --root "$tmp/root" >"$tmp/out.txt" 2>&1 || { cat "$tmp/out.txt" >&2; fail "demo.sh failed"; }
# Twice: the second run finds the articles there and posts nothing again.
VOSTREL_BIN=$bin "$src/scripts/demo.sh" --no-start --root "$tmp/root" >"$tmp/out2.txt" 2>&1 || fail "second demo.sh run failed"
grep -q "0 posted" "$tmp/out2.txt" || fail "second run posted again: $(grep 'demo articles' "$tmp/out2.txt")"

# The discussions are the forum opened at start.
n=$("$bin/vostrel-tool" --root "$tmp/root/" dump-registry | awk '$1 == "forum" && $3 == "vostrel.demo.discussions" {print $2}')
grep -qx "CodeForumDefaut=$n" "$tmp/root/vostrel2.ini" || fail "no default forum (discussions: forum $n)"
# The group list holds the server's groups, not only the subscribed ones.
groupes=$("$bin/vostrel-tool" --root "$tmp/root/" groups 1)
echo "$groupes" | grep -q $'\tvostrel.test\t' || fail "group list not fetched"
# The forum tree counts the unread messages of forums not opened yet.
"$bin/vostrel-tool" --root "$tmp/root/" dump-registry | awk '$1 == "forum" {f = $3} f == "vostrel.demo.images" && /^  NonLu=/' \
  | grep -qx '  NonLu=4' || fail "images: unread count not recorded"

dump() { "$bin/vostrel-tool" --root "$tmp/root/" dump-forum "$tmp/root/Donnees/Serveur-1/$1"; }
d=$(dump vostrel.demo.discussions)
i=$(dump vostrel.demo.images)
echo "$d" | grep -q '^messages=5 ' || fail "discussions: $(echo "$d" | tail -1)"
echo "$i" | grep -q '^messages=4 ' || fail "images: $(echo "$i" | tail -1)"
# The reply to the reply hangs under it, every body is stored, the cross-post is known as such.
echo "$d" | grep -q 'pere=2.*id=<demo.3@vostrel.demo>' || fail "reply not threaded"
[ "$(echo "$d" | grep -c 'flags=Charge')" = 5 ] || fail "bodies missing in discussions"
echo "$i" | grep -q 'MultiForum.*id=<demo.5@vostrel.demo>' || fail "cross-post not marked"
# The two yEnc parts, fetched from the server, decode into the 160 x 120 picture the script made.
for n in 1 2; do
  "$bin/vostrel-tool" --root "$tmp/root/" nntp --server 1 article "<demo.7.$n@vostrel.demo>" >"$tmp/part$n" \
    || fail "part $n not fetched"
done
mkdir -p "$tmp/out"
"$bin/vostrel-tool" --root "$tmp/root/" decode "$tmp/part1" "$tmp/part2" "$tmp/out" >/dev/null || fail "decode failed"
python3 - "$tmp/out/pistes.png" <<'PY' || fail "pistes.png is not the expected picture"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
assert struct.unpack(">II", data[16:24]) == (160, 120)
zlib.decompress(data[41:-16])  # the single IDAT chunk is whole
PY
echo "demo test passed"
