#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those that are missing.
# Usage: scripts/install-deps.sh [run|test]
#   run   (default) what building and running the program need
#   test  that, and the tests' tools: test frameworks, the news and mail servers, the benchmark
#         anchors, valgrind, a virtual display
set -euo pipefail

what=${1:-run}
case "$what" in run|test) ;; *) echo "usage: $0 [run|test]" >&2; exit 2 ;; esac

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache
  # Qt 6 and the libraries the program links
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-multimedia-dev qt6-declarative-dev
  qt6-tools-dev qt6-tools-dev-tools libqt6opengl6-dev libgl-dev
  zlib1g-dev libssl-dev libpcre2-dev libcompfaceg1-dev libhunspell-dev qtkeychain-qt6-dev
  libisal-dev
  # at run time: the desktop opener for links, certificates, a French dictionary, a font
  xdg-utils ca-certificates hunspell-fr fonts-dejavu-core
)
TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  openssl python3 python3-aiosmtpd compface hunspell
  libgmime-3.0-dev python3-sabyenc python3-yenc uudeview cmark-gfm libcmark-gfm-dev libcmark-gfm-extensions-dev
  clang libclang-rt-14-dev valgrind
  # the installed desktop entry and AppStream file are checked
  desktop-file-utils appstream
  # the test servers (scripts/test-servers.sh); inn2 itself is handled below
  inn2-inews util-linux procps
)
[ "$what" = run ] || PACKAGES+=("${TEST_PACKAGES[@]}")

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in "${PACKAGES[@]}"; do
  is_installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ] && { [ "$what" = run ] || is_installed inn2; }; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Other users of the machine may hold the dpkg lock for a while: wait for it instead of failing.
APT=($SUDO apt-get -y -q --no-install-recommends -o DPkg::Lock::Timeout=900)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  "${APT[@]}" install "${missing[@]}"
fi

# inn2: its post-install step aborts while /etc/news/inn.conf (from inn2-inews, installed above)
# gives no usable domain, and it would start the system news server. The test servers run a
# private instance on their own ports, so the system one is only configured, never started here.
fix_inn_conf() {
  local conf=/etc/news/inn.conf
  [ -f "$conf" ] || return 0
  if ! grep -Eq '^domain:[[:space:]]*[^[:space:]]' "$conf"; then
    $SUDO sed -i -E '/^#?[[:space:]]*domain:/d' "$conf"
    echo 'domain:                      localdomain' | $SUDO tee -a "$conf" >/dev/null
  fi
  if ! grep -Eq '^pathhost:[[:space:]]*[^[:space:]]' "$conf"; then
    $SUDO sed -i -E '/^#?[[:space:]]*pathhost:/d' "$conf"
    echo 'pathhost:                    localhost.localdomain' | $SUDO tee -a "$conf" >/dev/null
  fi
}

if [ "$what" = test ] && ! is_installed inn2; then
  echo "Installing: inn2"
  fix_inn_conf
  policy=/usr/sbin/policy-rc.d
  made_policy=""
  if [ ! -e "$policy" ]; then
    # Keeps the package scripts from starting the system news server (and its mail server).
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    made_policy=1
  fi
  status=0
  "${APT[@]}" install inn2 || status=$?
  if [ $status -ne 0 ]; then
    fix_inn_conf
    $SUDO dpkg --configure -a && status=0 || status=$?
  fi
  [ -z "$made_policy" ] || $SUDO rm -f "$policy"
  if [ $status -ne 0 ] || ! is_installed inn2; then
    echo "inn2 could not be installed" >&2
    exit 1
  fi
fi
