#!/usr/bin/env bash
# Starts, stops or reports the servers the end-to-end tests talk to, all on 127.0.0.1:
#   - a private INN news server (its own inn.conf, spool, history, active and overview under the
#     state folder; never the system instance nor port 119):
#       11119  plain NNTP through innd (localhost is a feed peer: readers send MODE READER)
#       11563  NNTP over TLS from the first byte (nnrpd -S), self-signed certificate made at start
#       11120  NNTP that answers 480 until AUTHINFO USER/PASS succeeds (nnrpd with its own readers.conf)
#     The reader on 11119 (after MODE READER) and on 11120 offers STARTTLS (with the certificate
#     below, from tlscertfile) and COMPRESS DEFLATE (INN's zlib support) in CAPABILITIES.
#   - an SMTP server (Python aiosmtpd, scripts/test-smtpd.py) storing every message in a folder:
#       11025  plain, no authentication
#       11587  STARTTLS required, then AUTH required
#       11465  TLS from the first byte, AUTH required
# Every connection fact goes to the env file (default /tmp/vostrel-test-servers/servers.env), which
# exists only while the servers run. The state folder can be moved with VOSTREL_TEST_SERVERS_DIR.
#
# Usage: scripts/test-servers.sh start|stop|status
#   start   idempotent: does nothing when everything already answers; otherwise starts afresh
#           (empty spool and mail folder, new certificate and passwords) and waits for every banner
#   stop    stops every process it started and removes the env file
#   status  tells what runs; exit status 0 only when every server answers
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
STATE=${VOSTREL_TEST_SERVERS_DIR:-/tmp/vostrel-test-servers}
STATE=${STATE%/}
case "$STATE" in
  /?*/*|/tmp*|/var/tmp*) ;;
  *) echo "test-servers: VOSTREL_TEST_SERVERS_DIR must be an absolute folder below /, not \"$STATE\"" >&2; exit 2 ;;
esac
ENV_FILE=$STATE/servers.env
HOST=127.0.0.1
NNTP_PORT=11119
NNTPS_PORT=11563
NNTP_AUTH_PORT=11120
SMTP_PORT=11025
SMTP_STARTTLS_PORT=11587
SMTPS_PORT=11465
TEST_GROUPS=(vostrel.test vostrel.test.big vostrel.test.fr vostrel.test.auth)
declare -A GROUP_DESC=(
  [vostrel.test]="Vostrel: general test group"
  [vostrel.test.big]="Vostrel: group for large articles and many articles"
  [vostrel.test.fr]="Vostrel : groupe de test en français (UTF-8)"
  [vostrel.test.auth]="Vostrel: only readable after AUTHINFO (port ${NNTP_AUTH_PORT})"
)
NEWS_USER=news
INNBIN=/usr/lib/news/bin
PYTHON=/usr/bin/python3   # Debian's, which has python3-aiosmtpd (a pyenv one may not)

INN=$STATE/inn
TLS_DIR=$STATE/tls
MAIL_DIR=$STATE/mail
PIDS=$STATE/pids

if [ "$(id -u)" -ne 0 ]; then
  # INN must run as the news user, which only root can switch to.
  exec sudo VOSTREL_TEST_SERVERS_DIR="$STATE" "$0" "$@"
fi

log() { echo "test-servers: $*"; }
die() { echo "test-servers: $*" >&2; exit 1; }

# First line the server at port $1 sends (empty when nothing answers within 3 s).
banner() {
  timeout 3 bash -c 'exec 3<>/dev/tcp/'"$HOST"'/'"$1"' && IFS= read -r -t 3 line <&3 && printf "%s" "${line%$'"'"'\r'"'"'}"' \
    2>/dev/null || true
}
# Same through TLS from the first byte.
tls_banner() {
  { sleep 1; printf 'QUIT\r\n'; } |
    timeout 5 openssl s_client -connect "$HOST:$1" -quiet -verify_quiet 2>/dev/null | head -n 1 | tr -d '\r' || true
}
port_busy() { timeout 2 bash -c 'exec 3<>/dev/tcp/'"$HOST"'/'"$1" 2>/dev/null; }

# Services: name, check kind, port, expected banner prefix.
SERVICES=(
  "innd plain $NNTP_PORT 200"
  "nnrpd-tls tls $NNTPS_PORT 20"
  "nnrpd-auth plain $NNTP_AUTH_PORT 20"
  "smtpd plain $SMTP_PORT 220"
  "smtpd tls $SMTPS_PORT 220"
  "smtpd plain $SMTP_STARTTLS_PORT 220"
)

service_answers() { # kind port prefix
  local got
  if [ "$1" = tls ]; then got=$(tls_banner "$2"); else got=$(banner "$2"); fi
  [[ "$got" == "$3"* ]]
}

# True while the process runs (a zombie waiting for its parent to reap it does not count).
alive() {
  local st
  st=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ "$st" != Z* ]]
}

# Pid of a process this script started (its process group), if it still runs.
running_pid() {
  local f=$PIDS/$1.pid pid
  [ -f "$f" ] || return 1
  pid=$(cat "$f")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  # Guard against a recycled pid: it must still be the program we started. A process in the middle
  # of exec (setsid, setpriv and env each exec the next) shows an empty command line for a moment,
  # long enough on a cold disk to be caught: read it again before deciding.
  local i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    grep -qa -e innd -e nnrpd -e test-smtpd "/proc/$pid/cmdline" 2>/dev/null && { echo "$pid"; return 0; }
    [ -n "$(tr -d '\0' <"/proc/$pid/cmdline" 2>/dev/null)" ] && return 1
    alive "$pid" || return 1
    sleep 0.1
  done
  return 1
}

all_up() {
  local s name kind port prefix
  for s in "${SERVICES[@]}"; do
    read -r name kind port prefix <<<"$s"
    running_pid "$name" >/dev/null || return 1
    service_answers "$kind" "$port" "$prefix" || return 1
  done
  [ -f "$ENV_FILE" ]
}

do_status() {
  local s name kind port prefix pid ok=0
  for s in "${SERVICES[@]}"; do
    read -r name kind port prefix <<<"$s"
    if pid=$(running_pid "$name") && service_answers "$kind" "$port" "$prefix"; then
      echo "$name: running (pid $pid), $HOST:$port answers"
    else
      echo "$name: NOT answering on $HOST:$port"; ok=1
    fi
  done
  if [ -f "$ENV_FILE" ]; then echo "env file: $ENV_FILE"; else echo "env file: missing ($ENV_FILE)"; ok=1; fi
  return $ok
}

stop_all() {
  rm -f "$ENV_FILE"
  local name pid i
  for name in innd nnrpd-tls nnrpd-auth smtpd; do
    if pid=$(running_pid "$name"); then
      if [ "$name" = innd ]; then
        # A clean shutdown is quicker than innd's own handling of SIGTERM.
        INNCONF="$INN/etc/inn.conf" timeout 15 "$INNBIN/ctlinnd" -t 10 shutdown "test servers stop" \
          >/dev/null 2>&1 || true
      fi
      # Each server was started as the leader of its own process group: this also ends the
      # readers innd and nnrpd forked for open connections.
      kill -TERM -- "-$pid" 2>/dev/null || true
      for i in $(seq 100); do alive "$pid" || break; sleep 0.1; done
      kill -KILL -- "-$pid" 2>/dev/null || true
      log "stopped $name (pid $pid)"
    fi
    rm -f "$PIDS/$name.pid"
  done
}

# Runs a command in a new process group as the news user, remembering its pid.
spawn_news() { # name logfile command...
  local name=$1 logf=$2; shift 2
  setsid setpriv --reuid="$NEWS_USER" --regid="$NEWS_USER" --init-groups \
    env INNCONF="$INN/etc/inn.conf" HOME="$INN" "$@" </dev/null >>"$logf" 2>&1 9>&- &
  echo $! >"$PIDS/$name.pid"
}

write_inn_config() {
  local d
  for d in etc db spool spool/articles spool/overview spool/incoming spool/incoming/tmp \
           spool/outgoing spool/archive log run filter http; do
    mkdir -p "$INN/$d"
  done
  # Start from the package's files (innd and nnrpd read several of them), then replace ours.
  cp -a /etc/news/. "$INN/etc/"
  rm -rf "$INN/etc/filter"
  cat >"$INN/etc/inn.conf" <<EOF
# Private INN instance for the end-to-end tests (made by scripts/test-servers.sh).
organization:       "Vostrel test server"
domain:             vostrel.test
pathhost:           news.vostrel.test
fromhost:           vostrel.test
server:             $HOST
port:               $NNTP_PORT
bindaddress:        $HOST
nnrpdpostport:      $NNTP_PORT
runasuser:          $NEWS_USER
runasgroup:         $NEWS_USER
mta:                "/usr/sbin/sendmail -oi -oem %s"
ovmethod:           tradindexed
hismethod:          hisv6
enableoverview:     true
storeonxref:        true
wireformat:         true
# Tests post articles with old dates and large bodies.
artcutoff:          0
maxartsize:         67108864
localmaxartsize:    67108864
allownewnews:       true
noreader:           false
readerswhenstopped: false
checkincludedtext:  false
pgpverify:          false
docancels:          "require-auth"
nnrpdloadlimit:     0
doinnwatch:         false
status:             0
timer:              0
logipaddr:          true
# Busy test runs open many connections from one address.
maxconnections:     500
initialtimeout:     60
clienttimeout:      600
tlscertfile:        $TLS_DIR/cert.pem
tlskeyfile:         $TLS_DIR/key.pem
tlscapath:          $TLS_DIR
pathnews:           /usr/lib/news
pathbin:            $INNBIN
pathcontrol:        $INNBIN/control
pathfilter:         $INN/filter
pathetc:            $INN/etc
pathdb:             $INN/db
pathrun:            $INN/run
pathlog:            $INN/log
pathhttp:           $INN/http
pathspool:          $INN/spool
patharticles:       $INN/spool/articles
pathoverview:       $INN/spool/overview
pathincoming:       $INN/spool/incoming
pathtmp:            $INN/spool/incoming/tmp
pathoutgoing:       $INN/spool/outgoing
patharchive:        $INN/spool/archive
EOF
  cat >"$INN/etc/storage.conf" <<'EOF'
method tradspool {
    newsgroups: *
    class: 0
}
EOF
  # localhost stays a feed peer, as on a stock server: readers must send MODE READER.
  cat >"$INN/etc/incoming.conf" <<'EOF'
streaming: true
max-connections: 0
peer ME {
    hostname: "localhost, 127.0.0.1, ::1"
}
EOF
  cat >"$INN/etc/newsfeeds" <<'EOF'
ME:*::
EOF
  # Plain and TLS ports: every local reader may read and post everywhere but the auth group.
  cat >"$INN/etc/readers.conf" <<'EOF'
auth "local" {
    hosts: "localhost, 127.0.0.1, ::1, stdin"
    default: "<local>"
}
access "local" {
    users: "<local>"
    newsgroups: "*,!vostrel.test.auth"
    access: RPA
}
EOF
  # Auth port: nothing without AUTHINFO USER/PASS.
  cat >"$INN/etc/readers-auth.conf" <<EOF
auth "users" {
    hosts: "*"
    auth: "ckpasswd -f $INN/etc/nntp-users"
}
access "users" {
    users: "$NNTP_USER"
    newsgroups: "*"
    access: RPA
}
EOF
  printf '%s:%s\n' "$NNTP_USER" "$(openssl passwd -6 "$NNTP_PASSWORD")" >"$INN/etc/nntp-users"
  chmod 640 "$INN/etc/nntp-users"

  # Groups: the stock control/junk groups plus ours, unmoderated ("y"), with descriptions.
  local now g
  now=$(date +%s)
  cp /usr/lib/news/examples/active "$INN/db/active"
  cp /usr/lib/news/examples/newsgroups "$INN/db/newsgroups"
  : >"$INN/db/active.times"
  for g in "${TEST_GROUPS[@]}"; do
    printf '%s 0000000000 0000000001 y\n' "$g" >>"$INN/db/active"
    printf '%s\t%s\n' "$g" "${GROUP_DESC[$g]}" >>"$INN/db/newsgroups"
    printf '%s %s vostrel@vostrel.test\n' "$g" "$now" >>"$INN/db/active.times"
  done
  : >"$INN/db/history"
  chown -R "$NEWS_USER:$NEWS_USER" "$INN"
  chmod 750 "$INN/etc"
  setpriv --reuid="$NEWS_USER" --regid="$NEWS_USER" --init-groups \
    env INNCONF="$INN/etc/inn.conf" "$INNBIN/makedbz" -i -o >>"$INN/log/setup.log" 2>&1 \
    || die "makedbz failed, see $INN/log/setup.log"
}

make_certificate() {
  mkdir -p "$TLS_DIR"
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=localhost/O=Vostrel test servers" \
    -addext "subjectAltName=DNS:localhost,IP:$HOST" \
    -keyout "$TLS_DIR/key.pem" -out "$TLS_DIR/cert.pem" >/dev/null 2>&1 || die "openssl could not make the certificate"
  # nnrpd refuses a key that anyone but its owner can read.
  chown "$NEWS_USER:$NEWS_USER" "$TLS_DIR/key.pem"
  chmod 600 "$TLS_DIR/key.pem"
  chmod 644 "$TLS_DIR/cert.pem"
  chmod 755 "$TLS_DIR"
  CERT_SHA256=$(openssl x509 -in "$TLS_DIR/cert.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' | tr 'A-F' 'a-f')
}

write_env_file() {
  local tmp=$ENV_FILE.tmp
  cat >"$tmp" <<EOF
# Test servers started by scripts/test-servers.sh; removed by "scripts/test-servers.sh stop".
# Shell-compatible KEY=VALUE lines, read by tests/support/TestServers.cpp.
STATE_DIR=$STATE/
HOST=$HOST
NNTP_PORT=$NNTP_PORT
NNTPS_PORT=$NNTPS_PORT
NNTP_AUTH_PORT=$NNTP_AUTH_PORT
NNTP_USER=$NNTP_USER
NNTP_PASSWORD=$NNTP_PASSWORD
NNTP_GROUPS=$(IFS=,; echo "${TEST_GROUPS[*]}")
NNTP_AUTH_GROUP=vostrel.test.auth
NNTP_PATHHOST=news.vostrel.test
TLS_CERT=$TLS_DIR/cert.pem
TLS_CERT_SHA256=$CERT_SHA256
SMTP_PORT=$SMTP_PORT
SMTP_STARTTLS_PORT=$SMTP_STARTTLS_PORT
SMTPS_PORT=$SMTPS_PORT
SMTP_USER=$SMTP_USER
SMTP_PASSWORD=$SMTP_PASSWORD
SMTP_MAIL_DIR=$MAIL_DIR/
EOF
  chmod 644 "$tmp"
  mv -f "$tmp" "$ENV_FILE"
}

# Every process this script started still runs and the env file is there.
all_running() {
  local s name kind port prefix
  for s in "${SERVICES[@]}"; do
    read -r name kind port prefix <<<"$s"
    running_pid "$name" >/dev/null || return 1
  done
  [ -f "$ENV_FILE" ]
}

start_all() {
  # Servers that run but are slow to greet (a busy test run) are waited for, never restarted:
  # a restart would pull them from under every test using them.
  local tries=0
  while all_running; do
    if all_up; then
      log "already running (env file $ENV_FILE)"
      return 0
    fi
    tries=$((tries + 1))
    [ $tries -lt 10 ] || { log "running but not answering for a while: starting afresh"; break; }
    sleep 2
  done
  stop_all
  "$ROOT/scripts/install-deps.sh" test
  [ -x "$INNBIN/innd" ] || die "inn2 is not installed (scripts/install-deps.sh should have done it)"
  "$PYTHON" -c 'import aiosmtpd' 2>/dev/null || die "$PYTHON has no aiosmtpd (package python3-aiosmtpd)"

  local s name kind port prefix
  for s in "${SERVICES[@]}"; do
    read -r name kind port prefix <<<"$s"
    ! port_busy "$port" || die "port $port on $HOST is already in use by another program"
  done

  # The state folder is wiped: never one this script did not make.
  if [ -d "$STATE" ] && [ -n "$(ls -A "$STATE")" ] && [ ! -e "$STATE/.vostrel-test-servers" ] && [ ! -d "$STATE/pids" ]; then
    die "$STATE is not empty and was not made by this script; choose another VOSTREL_TEST_SERVERS_DIR"
  fi
  rm -rf "$STATE"
  mkdir -p "$STATE" "$PIDS" "$MAIL_DIR"
  touch "$STATE/.vostrel-test-servers"
  chmod 755 "$STATE"
  NNTP_USER=vostrel
  NNTP_PASSWORD=$(openssl rand -hex 12)
  SMTP_USER=vostrel
  SMTP_PASSWORD=$(openssl rand -hex 12)
  make_certificate
  write_inn_config

  # -f: stay in the foreground of our process group; -N: no Perl/Python filters.
  spawn_news innd "$INN/log/innd.out" "$INNBIN/innd" -f -N
  spawn_news nnrpd-tls "$INN/log/nnrpd-tls.out" "$INNBIN/nnrpd" -D -f -n -S -b "$HOST" -p "$NNTPS_PORT"
  spawn_news nnrpd-auth "$INN/log/nnrpd-auth.out" "$INNBIN/nnrpd" -D -f -n -b "$HOST" -p "$NNTP_AUTH_PORT" \
    -c "$INN/etc/readers-auth.conf"
  TEST_SMTPD_PASSWORD=$SMTP_PASSWORD setsid "$PYTHON" "$ROOT/scripts/test-smtpd.py" --host "$HOST" --port "$SMTP_PORT" \
    --starttls-port "$SMTP_STARTTLS_PORT" --smtps-port "$SMTPS_PORT" \
    --cert "$TLS_DIR/cert.pem" --key "$TLS_DIR/key.pem" \
    --user "$SMTP_USER" --mail-dir "$MAIL_DIR" \
    </dev/null >>"$STATE/smtpd.log" 2>&1 9>&- &
  echo $! >"$PIDS/smtpd.pid"

  # Wait until every server sends its banner.
  local deadline=$((SECONDS + 60)) pending
  while :; do
    pending=()
    for s in "${SERVICES[@]}"; do
      read -r name kind port prefix <<<"$s"
      running_pid "$name" >/dev/null || { stop_all; die "$name exited at start; see the logs under $STATE"; }
      service_answers "$kind" "$port" "$prefix" || pending+=("$name:$port")
    done
    [ ${#pending[@]} -eq 0 ] && break
    if [ $SECONDS -ge $deadline ]; then
      stop_all
      die "no banner from ${pending[*]} after 60 s; see the logs under $STATE"
    fi
    sleep 0.5
  done
  write_env_file
  log "NNTP $HOST:$NNTP_PORT (TLS $NNTPS_PORT, AUTHINFO $NNTP_AUTH_PORT), SMTP $HOST:$SMTP_PORT (STARTTLS $SMTP_STARTTLS_PORT, TLS $SMTPS_PORT)"
  log "env file $ENV_FILE"
}

cmd=${1:-}
case "$cmd" in
  start|stop|status) ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
mkdir -p "$(dirname "$STATE")"
# One start or stop at a time on this machine (the ports are shared).
exec 9>"$STATE.lock"
flock -w 300 9 || die "another start or stop still holds $STATE.lock"
case "$cmd" in
  start) start_all ;;
  stop) stop_all ;;
  status) do_status ;;
esac
