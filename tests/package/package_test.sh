#!/usr/bin/env bash
# The installed tree and the Debian package, checked as a user gets them:
#   1. `cmake --install` into a temporary prefix: programs, resources, desktop entry, icon and
#      AppStream file in their places, the entry and the AppStream file valid;
#   2. `cpack -G DEB`: the package names its library dependencies; unpacked into a temporary
#      folder, its programs answer --version and --help and the newsreader starts on a fresh
#      working folder, finds its resources under share/vostrel and stops cleanly.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/vostrel bin/vostrel-tool share/vostrel/vostrel-resources.txt \
         share/applications/io.vostrel.Vostrel.desktop share/metainfo/io.vostrel.Vostrel.metainfo.xml \
         share/icons/hicolor/scalable/apps/io.vostrel.Vostrel.svg; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
desktop-file-validate "$prefix/share/applications/io.vostrel.Vostrel.desktop" || fail "desktop entry refused"
grep -q '^MimeType=.*x-scheme-handler/news;' "$prefix/share/applications/io.vostrel.Vostrel.desktop" || fail "no news: handler"
appstreamcli validate --no-net "$prefix/share/metainfo/io.vostrel.Vostrel.metainfo.xml" >"$tmp/as.txt" 2>&1 \
  || { cat "$tmp/as.txt" >&2; fail "AppStream file refused"; }

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.txt" 2>&1) \
  || { cat "$tmp/cpack.txt" >&2; fail "cpack failed"; }
deb=$(ls "$tmp"/pkg/*.deb)
dpkg-deb -f "$deb" Package | grep -qx vostrel || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' || fail "no Qt dependency: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$tmp/root"
bin=$tmp/root/usr/bin
[ -x "$bin/vostrel" ] && [ -f "$tmp/root/usr/share/applications/io.vostrel.Vostrel.desktop" ] || fail "package content"

# GNU conventions: on standard output, status 0, no display needed.
for p in vostrel vostrel-tool; do
  env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$p" --version >"$tmp/v.txt" || fail "$p --version status"
  head -1 "$tmp/v.txt" | grep -Eq "^$p \(Vostrel\) [0-9]" || fail "$p --version: $(head -1 "$tmp/v.txt")"
  env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$p" --help >"$tmp/h.txt" || fail "$p --help status"
  head -1 "$tmp/h.txt" | grep -q "^Usage: $p " || fail "$p --help: $(head -1 "$tmp/h.txt")"
done
set +e
"$bin/vostrel-tool" --no-such-option >/dev/null 2>"$tmp/e.txt"; st=$?
set -e
[ $st -eq 2 ] && grep -q "Try 'vostrel-tool --help'" "$tmp/e.txt" || fail "unknown option: status $st"

# Starts on a fresh working folder (past the first-start set-up and the wait window) and stops.
work=$tmp/work
mkdir -p "$work"
printf '[Init]\nPatienterVisible=0\n[Racine]\nPremierDemarrage=0\n' >"$work/vostrel2.ini"
# The engine of the HTML view (first page at start) runs as root only without its sandbox.
QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=offscreen VOSTREL_ROOT=$work VOSTREL_AUTOQUIT_MS=300 timeout 120 "$bin/vostrel" /debug \
  || fail "the packaged program did not start and stop cleanly"
grep -q "Installation : $tmp/root/usr/share/vostrel/" "$work/debug.txt" || fail "resources not found under share/vostrel"
grep -q "Arrêt : " "$work/debug.txt" || fail "no clean stop in the log"
echo "package test passed: $(basename "$deb")"
