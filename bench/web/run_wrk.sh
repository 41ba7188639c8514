#!/usr/bin/env bash
# Speed of the web path, measured with wrk over loopback: the web host
# serving a static file, Tessik answering GetBanner html, Corvane answering a
# click with its redirect, and nginx serving the same static file as the
# yardstick. Run by hand, never by ctest:
#
#   bench/web/run_wrk.sh          the table below, then the crowd run
#   bench/web/run_wrk.sh mixed    delivery beside a crowd of logons and image relays
#   bench/web/run_wrk.sh idle     delivery beside 24,000 idle connections of one client
#   bench/web/run_wrk.sh cap      delivery beside a crowd from one address over its connection cap
#   bench/web/run_wrk.sh logons   administration pages beside clients guessing passwords
#   bench/web/run_wrk.sh flood    administration pages beside a flood of logons from many addresses
#   bench/web/run_wrk.sh tarpit   delivery beside image relays to an image host that never answers
#   bench/web/run_wrk.sh rounds   webhost's loops crowded onto fewer cores, round after round
#   bench/web/run_wrk.sh stall    banners delivered against banners counted while the service is stopped
#   bench/web/run_wrk.sh headers  single banners beside connections that hold unfinished headers
#
# It builds RelWithDebInfo into build/ (BUILD_DIR, JOBS parallel jobs, 4 by
# default; NO_BUILD=1 takes the programs from BUILD_DIR as they are, e.g. a
# build of an earlier commit to compare with), then starts Velmora and webhost on a temporary machine root with
# the demo database (logging off, as an installation starts), and nginx with
# a configuration of its own. Everything it starts is stopped and the
# temporary root removed when it ends. LOG_ENABLED=1 runs the service with
# its log on throughout, as ./run.sh starts it.
#
# Fair by default: Velmora, webhost and nginx are pinned (taskset) to the
# same SERVER_CORES cores (4 by default: cores 0 to 3), nginx runs as many
# worker processes as those cores, and wrk runs on the machine's other
# cores, so that neither side takes cores from the other or from the load
# generator. The report prints the pinning. SERVER_CORES=0 pins nothing
# (every program on every core, nginx with one worker per core).
#
# The table: each case keep-alive for DURATION seconds (10 by default) at two
# loads, 2 wrk threads on 64 connections and 4 threads on 256. The static
# file has the size of a demo banner's html answer, so the static cases and
# GetBanner move the same number of bytes. nginx runs without an access log.
# Each row gives the requests per second, their share of nginx's static rate
# at the same load, and the CPU time per request that webhost and the
# service (or nginx's workers) spent, apart and together, from their utime
# and stime in /proc before and after the run. After both loads the service
# is restarted with its log on and GetBanner html measured again at each
# load (the row GetBanner-html-log), unless LOG_ENABLED=1 had it on already.
#
# Aims: webhost static, GetBanner and the click each at least 0.80 of
# nginx's static rate, at both loads.
#
# The crowd run: GetBanner html on CROWD keep-alive connections (2000 by
# default). Aims: no answer other than 2xx/3xx, no timeout, p99 under 100 ms,
# and webhost's resident memory back near its level before the run. nginx's
# static file on as many connections follows as the yardstick: on a loaded
# machine wrk's own threads fall behind at this count, and its tail shows
# how much of the p99 the machine adds.
#
# Figures vary with the machine's load (printed by uptime): compare runs
# made back to back.
#
# mixed: GetBanner html at 64 connections alone, then again while 64 more
# connections load the administration's logon page (a password-hash check
# each) and 16 load the banner as ContextType image (each relayed through
# the counting extension on this same host). Aim: GetBanner's p99 in the mix
# at most twice its p99 alone.
#
# idle: GetBanner html at 64 connections from 127.0.0.1 alone, then while
# bench/web/idle_connections.py holds IDLE connections (24000 by default)
# from IDLE_SOURCES (127.0.0.2 by default; more addresses spread them) that
# never send a request (and opens again those the web host closes), once
# on kept connections and once on a new connection for every request, as
# browsers arriving meanwhile would. Aim: GetBanner's p99 on kept
# connections under 100 ms beside them, no errors. The line of the idle client says how many of its
# connections were open and how many the web host has closed.
#
# cap: the connections of one address at their default cap (256).
# bench/web/probe.py asks GetBanner html and the static file in turn on 4
# kept connections from another address (127.0.0.2) for DURATION seconds,
# alone, then beside wrk on each of CAP_CROWDS connections ("2000 10000" by
# default) from 127.0.0.1 asking GetBanner html: the connections over the
# cap are refused and come back at once, those let in are served. The
# descriptor limit is raised to its hard limit for the crowd. Aims: beside
# each crowd, the other address's p99 under 100 ms and no errors. The
# crowd's line gives the rate of the connections let in (wrk counts each
# refusal as a read or write error); wrk's threads spend most of their time
# connecting anew the thousands it has refused, so the rate says more of
# wrk than of the host.
#
# logons: an operator logged on as Administrator loads the start page of the
# administration on one connection (wrk, PAGE_SECONDS) while 8 connections
# post logons with a wrong password as fast as they are answered. Aim: the
# page's p50 under 100 ms beside them.
#
# flood: the same page loop, alone and then while bench/web/logon_flood.py
# posts logons with wrong passwords from FLOOD_CLIENTS clients at once (300
# by default), spread over FLOOD_SOURCES loopback addresses (3000), each
# logon a name of its own, so that no address or name nears a limit. Aim:
# the page's p99 beside the flood under 100 ms. The flood's line says how
# many logons were answered "busy" (503) at once and how many were checked.
#
# tarpit: the demo banners' images point at bench/web/tarpit.py, an image
# host on loopback (allowed by RelayAllowedHosts) that takes connections and
# never answers. GetBanner html at 64 connections alone, then while 64 more
# connections load the banner as ContextType image (each relayed through the
# counting extension to the silent host). Aims: GetBanner's p99 beside them
# under 100 ms and at most twice its p99 alone. To compare with an earlier
# commit, run the case on its build as well: NO_BUILD=1 BUILD_DIR=<its build>.
#
# rounds: webhost's I/O loops on fewer cores than loops, as a busy or
# shared machine leaves them. ROUNDS times (20 by default) the service and
# webhost start, webhost on every core (so one loop per core), and both are
# then pinned to the server's cores, so that its loops share them; wrk
# loads GetBanner html on 256 connections for ROUND_SECONDS (5). Then the
# round checks that webhost still runs, that each of 80 new connections
# for the static file is answered within 2 s (a loop that lost its thread
# leaves the connections it took unanswered), and that a stop (SIGTERM)
# ends webhost within 10 s; the service is stopped as well before the next
# round. One line a round, then the counts. Aim: no crash, no unanswered
# connection and no hung stop in any round. Needs more cores than
# SERVER_CORES.
#
# stall: GetBanner html while the service is stopped (SIGSTOP), in two cases:
# STALL_SEQUENTIAL (20) requests one after another, the service continued
# after the last; and STALL_CONNECTIONS (2500) keep-alive connections that
# each send 4 requests at once (bench/web/pipelined_banners.py), the
# service stopped STALL_SECONDS (4) from just before they are sent. After
# each case the service writes what it holds (RpcReInitAllData) and the
# zones' daily page views are read from the statistics table. A line per
# case: the banners delivered (answers with markup), the answers without,
# and the page views counted meanwhile. Aim: counted equals delivered.
#
# headers: three rounds in one run: no crowd; HEADER_CROWD connections
# (6000) from HEADER_SOURCES loopback addresses (30) that never send a
# request, the yardstick; and as many that each send HEADER_BYTES (60 KB) of
# one header line that never ends and then nothing
# (bench/web/idle_connections.py, which opens a connection again 5 s after
# the web host closed it). Each round's line gives the CPU time webhost
# spent from the crowd's start until DURATION seconds after it stood, with
# nothing else asking, and its peak resident memory meanwhile; then bench/web/probe.py
# asks GetBanner html and the static file on 4 kept connections from
# 127.0.0.3 for DURATION seconds beside the crowd. Aims: beside the
# unfinished headers, the probe's p99 under 100 ms and no errors, and
# webhost's peak memory within the idle crowd's plus what the web host may
# hold for unfinished heads (its budget, 512 heads of 14 KiB, and 2 KiB a
# connection). The CPU of the two crowds is printed beside, for comparison.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-4}"
DURATION="${DURATION:-10}"
CROWD="${CROWD:-2000}"
LOG_ENABLED="${LOG_ENABLED:-0}"
IDLE="${IDLE:-24000}"
IDLE_SOURCES="${IDLE_SOURCES:-127.0.0.2}"
CAP_CROWDS="${CAP_CROWDS:-2000 10000}"
PAGE_SECONDS="${PAGE_SECONDS:-10}"
FLOOD_CLIENTS="${FLOOD_CLIENTS:-300}"
FLOOD_SOURCES="${FLOOD_SOURCES:-3000}"
SERVER_CORES="${SERVER_CORES:-4}"
ROUNDS="${ROUNDS:-20}"
ROUND_SECONDS="${ROUND_SECONDS:-5}"
STALL_SEQUENTIAL="${STALL_SEQUENTIAL:-20}"
STALL_CONNECTIONS="${STALL_CONNECTIONS:-2500}"
STALL_SECONDS="${STALL_SECONDS:-4}"
HEADER_CROWD="${HEADER_CROWD:-6000}"
HEADER_SOURCES="${HEADER_SOURCES:-30}"
HEADER_BYTES="${HEADER_BYTES:-61440}"
THREADS=2
CONNECTIONS=64
# The loads of the table: "threads connections".
LOADS=("2 64" "4 256")
# The cores of the programs measured and of wrk (taskset lists; empty: any).
SERVER_CPUS=""
WRK_CPUS=""
WRK=(wrk)
# What starts a program on the server's cores (taskset execs it, so $! is
# the program's own pid); empty when nothing is pinned.
ON_SERVER_CORES=()
# What starts a client program on wrk's cores; empty when nothing is pinned.
WRK_ON_CORES=()
NGINX_WORKERS=auto
# Tessik answers browsers only.
AGENT="Mozilla/5.0 (compatible; velmora-bench)"
TARGETS=(velmora velmora-sc velmora-reg velmora-rpc velmora-db webhost tessik corvane admin velmora_stage_web)
PROGRAMS=(
  "service/velmora"
  "platform/service/velmora-sc"
  "platform/registry/velmora-reg"
  "web/host/webhost"
  "shared/rpc/velmora-rpc"
  "db/tool/velmora-db"
)

MODE=""
TARPIT_PORT=""
TARPIT_PID=""
CROWD_PID=""
BENCH_DIR=""
WEBHOST_PID=""
NGINX_PID_FILE=""
WEB_PORT=""
NGINX_PORT=""
STOP_TOOK=""
STOP_STATUS=0

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Splits the machine's cores between the programs measured (the first
# SERVER_CORES) and wrk (the rest).
plan_cores() {
  local cores
  cores="$(nproc)"
  [ "$SERVER_CORES" -gt 0 ] || return 0
  if [ "$SERVER_CORES" -ge "$cores" ]; then
    echo "SERVER_CORES=$SERVER_CORES leaves none of the $cores cores to wrk" >&2
    return 1
  fi
  SERVER_CPUS="0-$((SERVER_CORES - 1))"
  WRK_CPUS="$SERVER_CORES-$((cores - 1))"
  WRK=(taskset -c "$WRK_CPUS" wrk)
  ON_SERVER_CORES=(taskset -c "$SERVER_CPUS")
  WRK_ON_CORES=(taskset -c "$WRK_CPUS")
  NGINX_WORKERS="$SERVER_CORES"
}

# Pins every thread of the running process `pid` to the server's cores;
# threads it starts later inherit the mask.
pin_process() {
  [ -z "$SERVER_CPUS" ] || taskset -a -c -p "$SERVER_CPUS" "$1" >/dev/null
}

pinning_report() {
  if [ -z "$SERVER_CPUS" ]; then
    echo "Pinning: none (every program on all $(nproc) cores; nginx worker_processes $NGINX_WORKERS)"
  else
    echo "Pinning: Velmora, webhost and nginx (worker_processes $NGINX_WORKERS) on cores $SERVER_CPUS; wrk on cores $WRK_CPUS"
  fi
}

# Installs what of `tools` is missing.
install_tools() {
  ./scripts/install-deps.sh
  local missing=() tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "Installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # Only our own nginx runs during the benchmark; the packaged one is not needed.
  if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet nginx 2>/dev/null; then
    as_root systemctl stop nginx || true
  fi
}

build() {
  [ -z "${NO_BUILD:-}" ] || return 0
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

reg() {
  "$VELMORA_ROOT/bin/velmora-reg" "$@"
}

# A machine root of its own, so a running quick start is never touched.
stage_root() {
  BENCH_DIR="$(mktemp -d /tmp/velmora-wrk.XXXXXX)"
  chmod 755 "$BENCH_DIR"  # nginx's workers read the yardstick file below it
  export VELMORA_ROOT="$BENCH_DIR/root"
  mkdir -p "$VELMORA_ROOT"/{bin,lib,web,log,run,data,db}
  local program
  for program in "${PROGRAMS[@]}"; do
    cp "$BUILD_DIR/$program" "$VELMORA_ROOT/bin/"
  done
  cp "$BUILD_DIR"/stage/lib/*.so "$VELMORA_ROOT/lib/"
  cp -r "$BUILD_DIR/stage/web/." "$VELMORA_ROOT/web/"
  cp -r db/common db/sqlite "$VELMORA_ROOT/db/"
}

# `mode` as main's. wrk's connections all come from 127.0.0.1, where they
# stand for as many browsers: the table, the crowd and the stall lift the cap
# on connections per address (the other runs keep it; the idle run measures it).
write_settings() {
  local mode="$1" parameters='SOFTWARE\Quorvel\Velmora\Parameters' site='SYSTEM\Velmora\WebSites\1'
  case "$mode" in
    "" | stall) reg set HKLM 'SYSTEM\Velmora\WebSites' MaxConnectionsPerAddress dword 0 ;;
  esac
  reg set HKLM "$parameters" ImageSource string "http://127.0.0.1:$WEB_PORT"
  reg set HKLM "$parameters" LogEnabled dword "$LOG_ENABLED"
  reg set HKLM "$site" ServerBindings string "127.0.0.1:$WEB_PORT:"
  reg set HKLM "$site" ServerName string 127.0.0.1
  reg set HKLM "$site\\ROOT" Path string "$VELMORA_ROOT/web"
  reg set HKLM "$site\\ROOT" AccessExecute dword 1
  reg set HKLM "$site\\ROOT" Application dword 1
  [ -z "$TARPIT_PORT" ] || reg set HKLM "$parameters" RelayAllowedHosts string "127.0.0.1:$TARPIT_PORT"
}

# The demo banners' images on the silent image host.
point_images_at_tarpit() {
  python3 - "$VELMORA_ROOT/data/velmora.db" "http://127.0.0.1:$TARPIT_PORT/slow.gif" <<'PY'
import sqlite3, sys
with sqlite3.connect(sys.argv[1]) as db:
    db.execute("UPDATE banners SET banner_image_url = ? WHERE banner_image_url IS NOT NULL", (sys.argv[2],))
PY
}

start_tarpit() {
  local out="$BENCH_DIR/tarpit.out"
  python3 bench/web/tarpit.py "$TARPIT_PORT" >"$out" 2>&1 &
  TARPIT_PID=$!
  for _ in $(seq 1 100); do
    grep -q "^listening" "$out" && return 0
    sleep 0.1
  done
  echo "the tarpit did not start: $(cat "$out")" >&2
  return 1
}

start_velmora() {
  "$VELMORA_ROOT/bin/velmora-db" create --provider SQLite --connection velmora.db --demo >/dev/null
  [ "$MODE" != tarpit ] || point_images_at_tarpit
  "$VELMORA_ROOT/bin/velmora" -Service
  run_velmora
}

# Starts the registered service on the server's cores and waits until it answers.
run_velmora() {
  "${ON_SERVER_CORES[@]}" "$VELMORA_ROOT/bin/velmora-sc" start Velmora >/dev/null
  for _ in $(seq 1 300); do
    if "$VELMORA_ROOT/bin/velmora-rpc" RpcServerTest >/dev/null 2>&1; then
      pin_process "$(pid_of_program "$VELMORA_ROOT/bin/velmora")"
      return 0
    fi
    sleep 0.1
  done
  echo "Velmora did not answer; see $VELMORA_ROOT/log/" >&2
  return 1
}

# Restarts the service with its log on (LogEnabled is read at start).
restart_velmora_with_log() {
  local pid
  pid="$(pid_of_program "$VELMORA_ROOT/bin/velmora")"
  "$VELMORA_ROOT/bin/velmora-sc" stop Velmora >/dev/null
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  reg set HKLM 'SOFTWARE\Quorvel\Velmora\Parameters' LogEnabled dword 1
  run_velmora
}

start_webhost() {
  "${ON_SERVER_CORES[@]}" "$VELMORA_ROOT/bin/webhost" </dev/null >"$VELMORA_ROOT/log/webhost.out" 2>&1 &
  WEBHOST_PID=$!
  for _ in $(seq 1 100); do
    if grep -qs "^webhost: listening on" "$VELMORA_ROOT/log/webhost.out"; then
      pin_process "$WEBHOST_PID"
      return 0
    fi
    kill -0 "$WEBHOST_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "webhost did not start:" >&2
  cat "$VELMORA_ROOT/log/webhost.out" >&2
  return 1
}

# The yardstick file: the size of the banner's html answer, served by both
# webhost (from the site) and nginx (from its own folder).
write_static_file() {
  local size="$1"
  mkdir -p "$VELMORA_ROOT/web/bench" "$BENCH_DIR/nginx/html"
  head -c "$size" /dev/zero | tr '\0' 'x' >"$VELMORA_ROOT/web/bench/static.html"
  cp "$VELMORA_ROOT/web/bench/static.html" "$BENCH_DIR/nginx/html/static.html"
  chmod -R a+rX "$BENCH_DIR/nginx"
}

start_nginx() {
  local dir="$BENCH_DIR/nginx"
  NGINX_PID_FILE="$dir/nginx.pid"
  cat >"$dir/nginx.conf" <<EOF
worker_processes $NGINX_WORKERS;
pid $NGINX_PID_FILE;
error_log $dir/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $dir/client_body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  types { text/html html; }
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $dir/html;
  }
}
EOF
  "${ON_SERVER_CORES[@]}" "$(command -v nginx || echo /usr/sbin/nginx)" -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf"
  for _ in $(seq 1 50); do
    [ -s "$NGINX_PID_FILE" ] && return 0
    sleep 0.1
  done
  echo "nginx did not start; see $dir/error.log" >&2
  return 1
}

# Stops what this run started, in reverse order; safe to call at any point.
cleanup() {
  local pid
  if [ -n "$TARPIT_PID" ]; then
    kill -TERM "$TARPIT_PID" 2>/dev/null || true
    wait "$TARPIT_PID" 2>/dev/null || true
  fi
  if [ -n "$NGINX_PID_FILE" ] && [ -s "$NGINX_PID_FILE" ]; then
    pid="$(cat "$NGINX_PID_FILE")"
    kill -QUIT "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ -n "$WEBHOST_PID" ]; then
    kill -TERM "$WEBHOST_PID" 2>/dev/null || true
    wait "$WEBHOST_PID" 2>/dev/null || true
  fi
  if [ -n "$BENCH_DIR" ] && [ -x "$VELMORA_ROOT/bin/velmora-sc" ]; then
    # A service the stall run stopped must go on to take its stop.
    pid="$(pid_of_program "$VELMORA_ROOT/bin/velmora")" && kill -CONT "$pid" 2>/dev/null
    "$VELMORA_ROOT/bin/velmora-sc" stop Velmora >/dev/null 2>&1 || true
  fi
  [ -n "$BENCH_DIR" ] && rm -rf "$BENCH_DIR"
  return 0
}

# The click address in a banner's html answer.
click_path() {
  sed -n 's|.*HREF="http://[^/]*\(/corvane.dll?AddClickCount?[^"]*\)".*|\1|p' <<<"$1"
}

# Fails when `url` does not answer `status` with a body holding `expected`,
# so a broken set-up is never measured as a fast one.
check() {
  local url="$1" status="$2" expected="$3" answer code
  answer="$(curl -s -A "$AGENT" -w '\n%{http_code}' "$url")"
  code="${answer##*$'\n'}"
  if [ "$code" != "$status" ] || [[ "${answer%$'\n'*}" != *"$expected"* ]]; then
    echo "$url answered $code, not $status with \"$expected\"" >&2
    return 1
  fi
}

# One wrk run of `connections` (CONNECTIONS by default) for `seconds`
# (DURATION by default) on `threads` (THREADS by default); prints its raw
# report.
run_wrk() {
  local url="$1" connections="${2:-$CONNECTIONS}" seconds="${3:-$DURATION}" threads="${4:-$THREADS}"
  [ "$connections" -lt "$threads" ] && threads="$connections"
  timeout $((seconds + 30)) "${WRK[@]}" -t "$threads" -c "$connections" -d "${seconds}s" --latency \
    -H "User-Agent: $AGENT" "$url"
}

# One wrk run; prints "label rps avg p50 p99 requests bytes_per_answer errors".
measure() {
  local label="$1" url="$2"
  summarize "$label" "$(run_wrk "$url" "${3:-$CONNECTIONS}")"
}

# The summary line of measure() from a raw wrk report.
summarize() {
  local label="$1" out="$2"
  awk -v label="$label" '
    function bytes(text,  n) {
      n = text + 0
      if (text ~ /KB$/) n *= 1024; else if (text ~ /MB$/) n *= 1048576; else if (text ~ /GB$/) n *= 1073741824
      return n
    }
    $1 == "Latency" && avg == "" { avg = $2 }
    $1 == "50%" { p50 = $2 }
    $1 == "99%" { p99 = $2 }
    / requests in / { requests = $1; read = bytes($5) }
    /^Requests\/sec:/ { rps = $2 }
    /Socket errors:|Non-2xx or 3xx/ { errors = errors $0 ";" }
    END {
      printf "%s %s %s %s %s %d %d %s\n", label, rps, avg, p50, p99, requests,
             requests ? read / requests : 0, errors == "" ? "none" : errors
    }' <<<"$out"
}

# The process of `program` started from this run's machine root.
pid_of_program() {
  local program="$1" pid
  # pgrep narrows the search to the processes of that name: reading every
  # process's exe link from the shell takes seconds on a busy machine.
  for pid in $(pgrep -x "$(basename "$program")"); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ] && { echo "$pid"; return 0; }
  done
  return 1
}

# The CPU time (user and system, in clock ticks) the processes `pids` spent.
cpu_ticks() {
  local pid total=0 ticks
  for pid in "$@"; do
    # The fields after the command name: state is the 1st, utime the 12th, stime the 13th.
    ticks="$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{ print $12 + $13 }')"
    total=$((total + ${ticks:-0}))
  done
  echo "$total"
}

# Resident memory of `pid` in KiB.
rss_kib() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

# One row of the table: a wrk run of `url` at `threads`/`connections` with
# the CPU the processes `first` and `second` (lists of pids, "" for none)
# spent on it. Prints "label rps p50 p99 requests bytes us_first us_second errors".
measure_row() {
  local label="$1" url="$2" threads="$3" connections="$4" first="$5" second="$6"
  local first_before second_before out summary
  # shellcheck disable=SC2086  # the pid lists are split on purpose
  first_before="$(cpu_ticks $first)"
  # shellcheck disable=SC2086
  second_before="$(cpu_ticks $second)"
  out="$(run_wrk "$url" "$connections" "$DURATION" "$threads")"
  local first_ticks second_ticks
  # shellcheck disable=SC2086
  first_ticks=$(($(cpu_ticks $first) - first_before))
  # shellcheck disable=SC2086
  second_ticks=$(($(cpu_ticks $second) - second_before))
  summary="$(summarize "$label" "$out")"
  awk -v ft="$first_ticks" -v st="$second_ticks" -v hz="$(getconf CLK_TCK)" -v hasSecond="${second:+1}" '{
    us = 1000000 / hz
    first = $6 ? sprintf("%.1f", ft * us / $6) : "-"
    second = hasSecond && $6 ? sprintf("%.1f", st * us / $6) : "-"
    errors = $8; for (i = 9; i <= NF; ++i) errors = errors "_" $i
    print $1, $2, $4, $5, $6, $7, first, second, errors
  }' <<<"$summary"
}

# The table's rows at one load.
measure_load() {
  local threads="$1" connections="$2" web="$3" static="$4" html="$5" click="$6" nginx="$7"
  local webhost velmora workers
  webhost="$WEBHOST_PID"
  velmora="$(pid_of_program "$VELMORA_ROOT/bin/velmora")"
  workers="$(pgrep -P "$(cat "$NGINX_PID_FILE")" | tr '\n' ' ')"
  measure_row "webhost-static" "$web$static" "$threads" "$connections" "$webhost" ""
  measure_row "GetBanner-html" "$web$html" "$threads" "$connections" "$webhost" "$velmora"
  measure_row "Corvane-click" "$web$click" "$threads" "$connections" "$webhost" "$velmora"
  measure_row "nginx-static" "$nginx" "$threads" "$connections" "$workers" ""
}

# The table of one load's rows, with each rate's share of nginx's static rate.
report_load() {
  local load="$1" rows="$2"
  echo
  echo "Load $load"
  printf "%-18s %10s %7s %9s %9s %9s %6s %11s %11s %11s\n" \
    case requests/s /nginx p50 p99 requests B/ans "host us/req" "svc us/req" "CPU us/req"
  awk '
    { row[NR] = $0; if ($1 == "nginx-static") nginx = $2 }
    END {
      for (i = 1; i <= NR; ++i) {
        split(row[i], f, " ")
        total = f[7] == "-" ? "-" : sprintf("%.1f", f[7] + (f[8] == "-" ? 0 : f[8]))
        printf "%-18s %10s %7.2f %9s %9s %9s %6s %11s %11s %11s\n",
               f[1], f[2], (nginx > 0 ? f[2] / nginx : 0), f[3], f[4], f[5], f[6], f[7], f[8], total
        if (f[9] != "none") printf "  %s errors: %s\n", f[1], f[9]
      }
      aim("webhost-static", 0.80); aim("GetBanner-html", 0.80); aim("Corvane-click", 0.80)
    }
    function aim(label, share,  i, f, ratio) {
      for (i = 1; i <= NR; ++i) {
        split(row[i], f, " ")
        if (f[1] != label) continue
        ratio = (nginx > 0) ? f[2] / nginx : 0
        printf "  %s / nginx-static = %.2f (aim: at least %.2f) %s\n", label, ratio, share,
               (ratio >= share) ? "met" : "MISSED"
      }
    }' <<<"$rows"
}

# GetBanner html on CROWD connections: errors, timeouts, p99 and webhost's
# memory before, right after, and a few seconds after the run.
crowd() {
  local url="$1" before after settled out
  before="$(rss_kib "$WEBHOST_PID")"
  out="$(run_wrk "$url" "$CROWD" "$DURATION" 4)"
  after="$(rss_kib "$WEBHOST_PID")"
  sleep 3
  settled="$(rss_kib "$WEBHOST_PID")"
  echo
  echo "Crowd: GetBanner-html, wrk -t4 -c$CROWD, ${DURATION}s"
  awk -v before="$before" -v after="$after" -v settled="$settled" '
    $1 == "99%" { p99 = $2 }
    / requests in / { requests = $1 }
    /^Requests\/sec:/ { rps = $2 }
    /Non-2xx or 3xx/ { bad = $NF }
    /Socket errors:/ {
      for (i = 1; i <= NF; ++i) {
        if ($i == "timeout") timeouts = $(i + 1); else if ($i ~ /^(connect|read|write)$/) broken += $(i + 1)
      }
    }
    END {
      printf "  requests/s %s, requests %d, non-2xx/3xx %d, socket errors %d, timeouts %d, p99 %s\n",
             rps, requests, bad, broken, timeouts, p99
      printf "  webhost RSS: before %d KiB, right after %d KiB, 3 s later %d KiB\n", before, after, settled
    }' <<<"$out"
  local p99_ms
  p99_ms="$(to_ms "$(awk '$1 == "99%" { print $2 }' <<<"$out")")"
  awk -v p99="$p99_ms" -v out="$(grep -E 'Non-2xx|Socket errors:.*[1-9]' <<<"$out" || true)" 'BEGIN {
    ok = out == "" && p99 < 100
    printf "  no errors, no timeouts, p99 under 100 ms: %s\n", ok ? "met" : "MISSED"
  }'
}

# nginx's static file on CROWD connections: its rate and tail.
crowd_yardstick() {
  local out
  out="$(run_wrk "$1" "$CROWD" "$DURATION" 4)"
  echo "Crowd yardstick: nginx-static, wrk -t4 -c$CROWD, ${DURATION}s"
  awk '
    $1 == "99%" { p99 = $2 }
    / requests in / { requests = $1 }
    /^Requests\/sec:/ { rps = $2 }
    $1 == "Latency" && max == "" { max = $4 }
    END { printf "  requests/s %s, requests %d, p99 %s, max %s\n", rps, requests, p99, max }' <<<"$out"
}

report_table() {
  local results="$1"
  echo
  printf "%-32s %11s %9s %9s %9s %9s %8s\n" case requests/s avg p50 p99 requests B/answer
  awk '{ printf "%-32s %11s %9s %9s %9s %9s %8s\n", $1, $2, $3, $4, $5, $6, $7 }' <<<"$results"
  awk '$8 != "none" { label = $1; $1 = $2 = $3 = $4 = $5 = $6 = $7 = ""; sub(/^ +/, "")
                      print "  " label " errors: " $0 }' <<<"$results"
}

# A wrk latency ("850.00us", "1.23ms", "1.02s") in milliseconds.
to_ms() {
  awk -v t="$1" 'BEGIN {
    n = t + 0
    if (t ~ /us$/) n /= 1000; else if (t ~ /ms$/) n *= 1; else if (t ~ /m$/) n *= 60000; else if (t ~ /s$/) n *= 1000
    printf "%.3f", n
  }'
}

# GetBanner html alone, then beside 64 logon pages and 16 image relays.
mixed() {
  local web="$1" html="$2" image="$3" logon="$4" alone mix logons images
  local image_bytes
  image_bytes="$(curl -s -A "$AGENT" -o /dev/null -w '%{size_download}' "$web$image")"
  if [ "${image_bytes:-0}" -eq 0 ]; then
    echo "$web$image relayed no image" >&2
    return 1
  fi
  check "$web$logon" 200 "Password"
  echo "Load before: $(uptime)"
  alone="$(measure "GetBanner-html-alone" "$web$html")"
  # The crowd starts first and ends last, so it loads the whole measured run.
  local crowd_dir
  crowd_dir="$(mktemp -d "$BENCH_DIR/crowd.XXXXXX")"
  run_wrk "$web$logon" 64 $((DURATION + 4)) >"$crowd_dir/logon" 2>&1 &
  local logon_pid=$!
  run_wrk "$web$image" 16 $((DURATION + 4)) >"$crowd_dir/image" 2>&1 &
  local image_pid=$!
  sleep 2
  mix="$(measure "GetBanner-html-in-the-mix" "$web$html")"
  wait "$logon_pid" "$image_pid" || true
  logons="$(summarize "admin-Logon-64" "$(cat "$crowd_dir/logon")")"
  images="$(summarize "GetBanner-image-16" "$(cat "$crowd_dir/image")")"
  echo "Load after:  $(uptime)"
  report_table "$(printf "%s\n%s\n%s\n%s\n" "$alone" "$mix" "$logons" "$images")"
  local p99_alone p99_mix
  p99_alone="$(to_ms "$(awk '{ print $5 }' <<<"$alone")")"
  p99_mix="$(to_ms "$(awk '{ print $5 }' <<<"$mix")")"
  awk -v a="$p99_alone" -v m="$p99_mix" 'BEGIN {
    r = a > 0 ? m / a : 0
    printf "\nGetBanner p99: alone %.2f ms, in the mix %.2f ms, ratio %.2f  (aim: at most 2.00) %s\n",
           a, m, r, (r <= 2.0) ? "met" : "MISSED"
  }'
}

# Starts bench/web/idle_connections.py with the arguments after `out` (its
# lines go to `out`) on wrk's cores, and returns once it has tried each of
# its connections; its pid is then in CROWD_PID.
start_crowd() {
  local out="$1"
  shift
  "${WRK_ON_CORES[@]}" python3 bench/web/idle_connections.py "$@" >"$out" 2>&1 &
  CROWD_PID=$!
  for _ in $(seq 1 600); do
    grep -q "^ready" "$out" && return 0
    kill -0 "$CROWD_PID" 2>/dev/null || return 0
    sleep 0.1
  done
}

# GetBanner html alone, then beside IDLE connections that send nothing.
idle() {
  local web="$1" html="$2" alone beside arriving holder_out holder report fds
  echo "Load before: $(uptime)"
  alone="$(measure "GetBanner-html-alone" "$web$html")"
  holder_out="$(mktemp "$BENCH_DIR/idle.XXXXXX")"
  # shellcheck disable=SC2086  # one word per source address
  start_crowd "$holder_out" "$WEB_PORT" "$IDLE" $IDLE_SOURCES
  holder="$CROWD_PID"
  beside="$(measure "GetBanner-html-beside-idle" "$web$html")"
  # Browsers that arrive meanwhile: a new connection for every request.
  arriving="$(summarize "GetBanner-html-new-connections" "$(timeout $((DURATION + 30)) "${WRK[@]}" -t "$THREADS" \
    -c "$CONNECTIONS" -d "${DURATION}s" --timeout 10s --latency -H "User-Agent: $AGENT" -H "Connection: close" \
    "$web$html")")"
  fds="$(find "/proc/$WEBHOST_PID/fd" -mindepth 1 | wc -l)"
  kill -USR1 "$holder" 2>/dev/null || true
  sleep 0.5
  report="$(awk '/^part/ { open += $4; closed += $6; failed += $8 }
                 /^ready|^part/ { next } { problems = problems " " $0 }
                 END { printf "open %d closed %d failed %d%s", open, closed, failed, problems }' "$holder_out")"
  kill -TERM "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  echo "Load after:  $(uptime)"
  report_table "$(printf "%s\n%s\n%s\n" "$alone" "$beside" "$arriving")"
  echo "Idle client: $IDLE connections from $IDLE_SOURCES: $report (when measured); webhost descriptors then: $fds (limit $(ulimit -n))"
  # The aim is the kept connections' (wrk's usual way); the arriving
  # browsers' figures show what a full host does to new connections.
  local p99
  p99="$(to_ms "$(awk '{ print $5 }' <<<"$beside")")"
  awk -v p99="$p99" -v requests="$(awk '{ print $6 }' <<<"$beside")" \
      -v errors="$(awk '{ print $8 }' <<<"$beside")" 'BEGIN {
    printf "GetBanner beside the idle connections: p99 %.2f ms over %d requests, errors %s (aim: p99 under 100 ms, none) %s\n",
           p99, requests, errors, (p99 < 100 && requests > 0 && errors == "none") ? "met" : "MISSED"
  }'
}

# GetBanner html and the static file from 127.0.0.2 alone, then beside each
# crowd of CAP_CROWDS from 127.0.0.1 over its cap.
cap() {
  local web="$1" html="$2" static="$3" connections crowd_out crowd_pid other beside
  # wrk's connections all come from 127.0.0.1 (loopback picks it whatever
  # the address asked), so the other address is probe.py's.
  other=(python3 bench/web/probe.py "$WEB_PORT" 127.0.0.2 "$DURATION" "$AGENT" "$html" "$static")
  echo "Load before: $(uptime)"
  echo "Other address alone: $("${WRK_ON_CORES[@]}" "${other[@]}")"
  for connections in $CAP_CROWDS; do
    # The crowd starts first and ends last, so it loads the whole probe.
    crowd_out="$(mktemp "$BENCH_DIR/cap.XXXXXX")"
    run_wrk "$web$html" "$connections" $((DURATION + 6)) 4 >"$crowd_out" 2>&1 &
    crowd_pid=$!
    sleep 3
    beside="$("${WRK_ON_CORES[@]}" "${other[@]}")"
    echo "Other address beside wrk -t4 -c$connections: $beside $(awk '{
      print ($2 > 0 && $6 < 100 && $10 == 0) ? "(aim: p99 under 100 ms, no errors) met" : "(aim: p99 under 100 ms, no errors) MISSED" }' <<<"$beside")"
    wait "$crowd_pid" || true
    echo "  the crowd: $(summarize "c$connections" "$(cat "$crowd_out")" | awk '{
      errors = $8; for (i = 9; i <= NF; ++i) errors = errors " " $i
      printf "requests/s %s (answers to the connections let in), p99 %s, errors: %s", $2, $5, errors }')"
  done
  echo "Load after:  $(uptime)"
}

# One line: the CPU webhost spent from the start of the crowd `crowd` (none,
# or the arguments of idle_connections.py) until DURATION seconds after it
# stood, with nothing else asking, and its peak resident memory meanwhile;
# then the probe's figures beside the crowd.
probe_beside() {
  local label="$1" html="$2" static="$3" ticks holder="" holder_out cpu peak line
  shift 3
  echo 5 >"/proc/$WEBHOST_PID/clear_refs"  # the peak (VmHWM) counts from here
  ticks="$(cpu_ticks "$WEBHOST_PID")"
  if [ $# -gt 0 ]; then
    holder_out="$(mktemp "$BENCH_DIR/crowd.XXXXXX")"
    start_crowd "$holder_out" "$@"
    holder="$CROWD_PID"
  fi
  sleep "$DURATION"
  cpu="$(awk -v t="$(($(cpu_ticks "$WEBHOST_PID") - ticks))" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')"
  peak="$(awk '/^VmHWM:/ { print $2 }' "/proc/$WEBHOST_PID/status")"
  line="$("${WRK_ON_CORES[@]}" python3 bench/web/probe.py "$WEB_PORT" 127.0.0.3 "$DURATION" "$AGENT" "$html" "$static")"
  printf "%-26s webhost CPU %6s s, peak RSS %7d KiB; probe %s\n" "$label" "$cpu" "$peak" "$line"
  if [ -n "$holder" ]; then
    kill -TERM "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    # The web host sees the crowd leave before the next line starts.
    sleep 2
  fi
}

# Single banners alone, beside idle connections, and beside connections
# that hold unfinished headers.
headers() {
  local html="$1" static="$2" sources=() i lines idle unfinished
  for i in $(seq 10 $((9 + HEADER_SOURCES))); do sources+=("127.0.0.$i"); done
  echo "Probe from 127.0.0.3, ${DURATION}s; crowds of $HEADER_CROWD connections from ${#sources[@]} addresses"
  echo "Load before: $(uptime)"
  lines="$(probe_beside "alone" "$html" "$static")"
  lines+=$'\n'"$(probe_beside "beside-idle" "$html" "$static" "$WEB_PORT" "$HEADER_CROWD" "${sources[@]}")"
  lines+=$'\n'"$(probe_beside "beside-unfinished-headers" "$html" "$static" --unfinished-header "$HEADER_BYTES" \
    "$WEB_PORT" "$HEADER_CROWD" "${sources[@]}")"
  echo "Load after:  $(uptime)"
  echo "$lines"
  # What the web host may hold for the heads beyond the idle crowd: the
  # budget (512 heads of 14 KiB) and each connection's own 2 KiB.
  local bound=$((HEADER_CROWD * 2 + 512 * 14))
  awk -v bound="$bound" '
    $1 == "beside-idle" { idle = $8; idleCpu = $4 }
    $1 == "beside-unfinished-headers" { line = $0; cpu = $4; peak = $8; p99 = $16; max = $18; errors = $20; n = $12 }
    END {
      ok = n > 0 && p99 < 100 && errors == 0 && peak <= idle + bound
      printf "Beside the unfinished headers: probe p99 %s ms, max %s ms, errors %s; webhost peak RSS %d KiB against %d KiB beside the idle crowd, CPU %s s against %s s (aim: p99 under 100 ms, no errors, peak within the idle crowd'"'"'s + %d KiB) %s\n",
             p99, max, errors, peak, idle, cpu, idleCpu, bound, ok ? "met" : "MISSED"
    }' <<<"$lines"
}

# The SessionId cookie of an operator logged on as Administrator.
operator_session() {
  local web="$1" headers
  headers="$(curl -s -D - -o /dev/null -A "$AGENT" -H "Cookie: Cookies=Enabled" -H "Origin: $web" \
    --data "MfcISAPICommand=LogonUser&LoginName=Administrator&LoginPassword=Tumble" "$web/admin.dll")"
  sed -n 's/^Set-Cookie: \(SessionId=[^;]*\).*/\1/p' <<<"$headers" | tr -d '\r'
}

# Whether the start page shows the operator of `session` as logged on.
logged_on() {
  curl -s -A "$AGENT" -H "Cookie: $2" "$1/admin.dll" | grep -q "Logout"
}

# One wrk run of the start page for the operator on one connection; a
# page may take up to 30 s, so that a slow one is measured, not dropped.
page_run() {
  local web="$1" session="$2"
  timeout $((PAGE_SECONDS + 60)) "${WRK[@]}" -t 1 -c 1 -d "${PAGE_SECONDS}s" --timeout 30s --latency \
    -H "User-Agent: $AGENT" -H "Cookie: $session" "$web/admin.dll"
}

# The start page for a logged-on operator, alone and beside 8 clients that
# post wrong passwords.
logons() {
  local web="$1" session alone beside guesses guess_pid script
  session="$(operator_session "$web")"
  if [ -z "$session" ] || ! logged_on "$web" "$session"; then
    echo "Administrator could not log on with the password Tumble" >&2
    return 1
  fi
  script="$BENCH_DIR/wrong_password.lua"
  printf '%s\n' 'wrk.method = "POST"' \
    'wrk.body = "MfcISAPICommand=LogonUser&LoginName=Administrator&LoginPassword=wrong"' \
    'wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"' \
    'wrk.headers["Cookie"] = "Cookies=Enabled"' \
    "wrk.headers[\"Origin\"] = \"$web\"" >"$script"
  echo "Load before: $(uptime)"
  alone="$(summarize "admin-page-alone" "$(page_run "$web" "$session")")"
  guesses="$(mktemp "$BENCH_DIR/guesses.XXXXXX")"
  timeout $((PAGE_SECONDS + 90)) "${WRK[@]}" -t 2 -c 8 -d "$((PAGE_SECONDS + 4))s" --timeout 30s --latency -s "$script" \
    -H "User-Agent: $AGENT" "$web/admin.dll" >"$guesses" 2>&1 &
  guess_pid=$!
  sleep 2
  beside="$(summarize "admin-page-beside-guesses" "$(page_run "$web" "$session")")"
  wait "$guess_pid" || true
  echo "Load after:  $(uptime)"
  report_table "$(printf "%s\n%s\n%s\n" "$alone" "$beside" "$(summarize "wrong-logons-8" "$(cat "$guesses")")")"
  logged_on "$web" "$session" || echo "The operator's session did not survive the guesses" >&2
  local p50
  p50="$(to_ms "$(awk '{ print $4 }' <<<"$beside")")"
  awk -v p50="$p50" -v pages="$(awk '{ print $6 }' <<<"$beside")" -v errors="$(awk '{ print $8 }' <<<"$beside")" 'BEGIN {
    printf "Start page beside the wrong passwords: p50 %.2f ms over %d pages, errors %s (aim: under 100 ms, none) %s\n",
           p50, pages, errors, (p50 < 100 && pages > 0 && errors == "none") ? "met" : "MISSED"
  }'
}

# The start page for a logged-on operator, alone and beside a flood of
# logons from many addresses.
flood() {
  local web="$1" session alone beside flood_out flood_pid
  session="$(operator_session "$web")"
  if [ -z "$session" ] || ! logged_on "$web" "$session"; then
    echo "Administrator could not log on with the password Tumble" >&2
    return 1
  fi
  echo "Load before: $(uptime)"
  alone="$(summarize "admin-page-alone" "$(page_run "$web" "$session")")"
  flood_out="$(mktemp "$BENCH_DIR/flood.XXXXXX")"
  ${WRK_CPUS:+taskset -c "$WRK_CPUS"} python3 bench/web/logon_flood.py "$WEB_PORT" "$FLOOD_CLIENTS" \
    "$FLOOD_SOURCES" "$((PAGE_SECONDS + 4))" >"$flood_out" 2>&1 &
  flood_pid=$!
  sleep 2
  beside="$(summarize "admin-page-beside-flood" "$(page_run "$web" "$session")")"
  wait "$flood_pid" || true
  echo "Load after:  $(uptime)"
  report_table "$(printf "%s\n%s\n" "$alone" "$beside")"
  echo "Flood: $FLOOD_CLIENTS clients from $FLOOD_SOURCES addresses: $(cat "$flood_out")"
  logged_on "$web" "$session" || echo "The operator's session did not survive the flood" >&2
  local p99
  p99="$(to_ms "$(awk '{ print $5 }' <<<"$beside")")"
  awk -v p99="$p99" -v pages="$(awk '{ print $6 }' <<<"$beside")" -v errors="$(awk '{ print $8 }' <<<"$beside")" 'BEGIN {
    printf "Start page beside the flood: p99 %.2f ms over %d pages, errors %s (aim: under 100 ms, none) %s\n",
           p99, pages, errors, (p99 < 100 && pages > 0 && errors == "none") ? "met" : "MISSED"
  }'
}

# GetBanner html alone, then beside 64 image relays to the silent host.
tarpit() {
  local web="$1" html="$2" image="$3" alone beside images crowd_out crowd_pid
  echo "Load before: $(uptime)"
  alone="$(measure "GetBanner-html-alone" "$web$html")"
  # The image clients start first and end last, so they load the whole
  # measured run; each waits as long as the relay does.
  crowd_out="$(mktemp "$BENCH_DIR/tarpit.XXXXXX")"
  timeout $((DURATION + 60)) wrk -t 2 -c 64 -d "$((DURATION + 4))s" --timeout 30s --latency \
    -H "User-Agent: $AGENT" "$web$image" >"$crowd_out" 2>&1 &
  crowd_pid=$!
  sleep 2
  beside="$(measure "GetBanner-html-beside-tarpit" "$web$html")"
  wait "$crowd_pid" || true
  images="$(summarize "GetBanner-image-tarpit-64" "$(cat "$crowd_out")")"
  echo "Load after:  $(uptime)"
  report_table "$(printf "%s\n%s\n%s\n" "$alone" "$beside" "$images")"
  local p99_alone p99_beside
  p99_alone="$(to_ms "$(awk '{ print $5 }' <<<"$alone")")"
  p99_beside="$(to_ms "$(awk '{ print $5 }' <<<"$beside")")"
  # A run in which no banner was answered at all has no p99 to compare.
  awk -v a="$p99_alone" -v b="$p99_beside" -v answered="$(awk '{ print $6 }' <<<"$beside")" 'BEGIN {
    r = a > 0 ? b / a : 0
    ok = answered > 0 && b < 100 && r <= 2.0
    printf "\nGetBanner p99: alone %.2f ms, beside the relays %.2f ms (%d answered), ratio %.2f  (aim: under 100 ms and at most 2.00) %s\n",
           a, b, answered, r, ok ? "met" : "MISSED"
  }'
}

# Whether the process `pid` runs (a child that ended and was not yet
# waited for still answers kill -0).
running() {
  local state
  state="$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $1 }')"
  [ -n "$state" ] && [ "$state" != Z ]
}

# How many of `count` new connections to 127.0.0.1:`port` got no answer to
# a GET of `path` within `seconds`.
unanswered_connections() {
  python3 - "$1" "$2" "$3" "$4" <<'PY'
import selectors, socket, sys, time
port, path, count, seconds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode()
selector = selectors.DefaultSelector()
deadline = time.monotonic() + seconds
for _ in range(count):
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    selector.register(s, selectors.EVENT_WRITE, b"")
def drop(s):
    selector.unregister(s)
    s.close()
answered = 0
while selector.get_map() and time.monotonic() < deadline:
    for key, events in selector.select(max(0.0, deadline - time.monotonic())):
        s = key.fileobj
        if events & selectors.EVENT_WRITE:
            try:
                s.send(request)
                selector.modify(s, selectors.EVENT_READ, b"")
            except OSError:  # refused
                drop(s)
            continue
        try:
            data = key.data + s.recv(4096)
        except OSError:
            data = b""
        if b"\r\n" in data or not data:  # the status line, or closed without one
            answered += data.startswith(b"HTTP/1.1 200")
            drop(s)
        else:
            selector.modify(s, selectors.EVENT_READ, data)
print(count - answered)
PY
}

# Stops webhost with SIGTERM. Sets STOP_TOOK to the seconds it took, or to
# "hung" (and kills it) when it still ran after `seconds`, and STOP_STATUS
# to its exit status. Runs in this shell, the only one that may wait for it.
stop_webhost_within() {
  local seconds="$1" start
  start="$(date +%s.%N)"
  kill -TERM "$WEBHOST_PID" 2>/dev/null || true
  for _ in $(seq 1 $((seconds * 10))); do
    running "$WEBHOST_PID" || break
    sleep 0.1
  done
  STOP_TOOK="$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f s", e - s }')"
  if running "$WEBHOST_PID"; then
    kill -KILL "$WEBHOST_PID" 2>/dev/null || true
    STOP_TOOK=hung
  fi
  STOP_STATUS=0
  wait "$WEBHOST_PID" 2>/dev/null || STOP_STATUS=$?
  WEBHOST_PID=""
}

stop_velmora() {
  local pid
  pid="$(pid_of_program "$VELMORA_ROOT/bin/velmora")" || return 0
  "$VELMORA_ROOT/bin/velmora-sc" stop Velmora >/dev/null 2>&1 || true
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
}

# Starts webhost with a loop for each of the machine's cores; start_webhost
# pins it once it listens.
start_webhost_on_every_core() {
  local saved=("${ON_SERVER_CORES[@]}")
  ON_SERVER_CORES=()
  start_webhost
  ON_SERVER_CORES=("${saved[@]}")
}

# webhost started on every core and then pinned with the service to the
# server's cores, ROUNDS times.
rounds() {
  local web="$1" html="$2" static="/bench/static.html" round out status stop unanswered errors
  local crashes=0 lost=0 hangs=0
  echo "Rounds: $ROUNDS, GetBanner-html wrk -t4 -c256 ${ROUND_SECONDS}s, then 80 new connections for $static"
  pinning_report
  echo "Load before: $(uptime)"
  for round in $(seq 1 "$ROUNDS"); do
    if [ "$round" -gt 1 ]; then
      run_velmora
      start_webhost_on_every_core
    fi
    check "$web$static" 200 xxxx
    [ "$round" -gt 1 ] || echo "webhost: $(awk '/^Threads:/ { print $2 }' "/proc/$WEBHOST_PID/status") threads, $(taskset -c -p "$WEBHOST_PID")"
    out="$(run_wrk "$web$html" 256 "$ROUND_SECONDS" 4)" || true
    errors="$(awk '/Socket errors:|Non-2xx or 3xx/ { sub(/^ */, ""); printf "%s%s", sep, $0; sep = "; " }' <<<"$out")"
    status=alive
    if ! running "$WEBHOST_PID"; then
      wait "$WEBHOST_PID" 2>/dev/null && status="ended" || status="died ($?)"
      WEBHOST_PID=""
      crashes=$((crashes + 1))
      unanswered=-
      stop=-
    else
      unanswered="$(unanswered_connections "$WEB_PORT" "$static" 80 2)"
      [ "$unanswered" -eq 0 ] || lost=$((lost + 1))
      stop_webhost_within 10
      stop="$STOP_TOOK"
      if [ "$stop" = hung ]; then
        hangs=$((hangs + 1))
      elif [ "$STOP_STATUS" -ne 0 ]; then
        status="died at the stop ($STOP_STATUS)"
        crashes=$((crashes + 1))
      fi
    fi
    stop_velmora
    printf "round %2d: %s, %s requests, wrk errors: %s, %s of 80 new connections unanswered, stop %s\n" \
      "$round" "$status" "$(awk '/ requests in / { print $1 }' <<<"$out")" "${errors:-none}" "$unanswered" "$stop"
  done
  echo "Load after:  $(uptime)"
  printf "\nRounds %d: crashes %d, rounds with unanswered connections %d, stops past 10 s %d  %s\n" \
    "$ROUNDS" "$crashes" "$lost" "$hangs" "$([ $((crashes + lost + hangs)) -eq 0 ] && echo met || echo MISSED)"
}

# The zones' daily page views, once the service has written what it holds.
counted_page_views() {
  "$VELMORA_ROOT/bin/velmora-rpc" RpcReInitAllData >/dev/null
  python3 - "$VELMORA_ROOT/data/velmora.db" <<'PY'
import sqlite3, sys
with sqlite3.connect(sys.argv[1]) as db:
    print(db.execute("SELECT COALESCE(SUM(stat_page_count), 0) FROM stats "
                     "WHERE object_type_id = 1 AND stat_type_id = 1").fetchone()[0])
PY
}

# One line of the stall run: `name`, "DELIVERED EMPTY", and the page views
# counted since `before`.
stall_line() {
  local name="$1" result="$2" before="$3" after
  after="$(counted_page_views)"
  printf '%-11s delivered %6d  empty %6d  counted %6d\n' "$name" "${result% *}" "${result#* }" $((after - before))
}

# Stops `pid` and returns once all its threads have stopped: the kernel
# stops them one after another, and a call that comes meanwhile is served.
stop_wholly() {
  local pid="$1" task stopped
  kill -STOP "$pid"
  for _ in $(seq 1 500); do
    stopped=1
    for task in /proc/"$pid"/task/*; do
      grep -q '^State:.*stopped' "$task/status" 2>/dev/null || stopped=0
    done
    [ "$stopped" = 0 ] || return 0
    sleep 0.01
  done
}

stall() {
  local path="$1" pid before line delivered=0 empty=0
  pid="$(pid_of_program "$VELMORA_ROOT/bin/velmora")"
  echo "GetBanner html with the service stopped; load before: $(uptime)"
  before="$(counted_page_views)"
  stop_wholly "$pid"
  for _ in $(seq 1 "$STALL_SEQUENTIAL"); do
    line="$(python3 bench/web/pipelined_banners.py "$WEB_PORT" "$path" 1 1)"
    delivered=$((delivered + ${line% *}))
    empty=$((empty + ${line#* }))
  done
  kill -CONT "$pid"
  stall_line sequential "$delivered $empty" "$before"
  before="$(counted_page_views)"
  line="$(python3 bench/web/pipelined_banners.py "$WEB_PORT" "$path" "$STALL_CONNECTIONS" 4 "$pid" "$STALL_SECONDS")"
  stall_line pipelined "$line" "$before"
  echo "Load after:  $(uptime)"
}

main() {
  local mode="${1:-}"
  MODE="$mode"
  case "$mode" in
    "" | mixed | idle | cap | logons | flood | tarpit | rounds | stall | headers) ;;
    *)
      echo "usage: $0 [mixed|idle|cap|logons|flood|tarpit|rounds|stall|headers]" >&2
      return 2
      ;;
  esac
  if [ -n "$mode" ]; then install_tools wrk; else install_tools wrk nginx; fi
  plan_cores
  # wrk's crowd and webhost, which inherits the limit, each hold a
  # descriptor for every connection.
  [ "$mode" != cap ] && [ "$mode" != headers ] || ulimit -n "$(ulimit -Hn)"
  build
  trap cleanup EXIT
  stage_root
  WEB_PORT="$(free_port)"
  NGINX_PORT="$(free_port)"
  if [ "$mode" = tarpit ]; then
    TARPIT_PORT="$(free_port)"
    start_tarpit
  fi
  write_settings "$mode"
  start_velmora
  if [ "$mode" = rounds ]; then start_webhost_on_every_core; else start_webhost; fi

  local web="http://127.0.0.1:$WEB_PORT" banner click
  banner="$(curl -s -A "$AGENT" "$web/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html")"
  click="$(click_path "$banner")"
  if [ -z "$click" ]; then
    echo "The demo banner has no click address: $banner" >&2
    return 1
  fi
  local html="/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html"
  case "$mode" in
    mixed)
      mixed "$web" "$html" "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=image" "/admin.dll?Logon"
      return
      ;;
    idle)
      idle "$web" "$html"
      return
      ;;
    logons)
      logons "$web"
      return
      ;;
    flood)
      flood "$web"
      return
      ;;
    tarpit)
      tarpit "$web" "$html" "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=image"
      return
      ;;
    rounds)
      write_static_file "${#banner}"
      rounds "$web" "$html"
      return
      ;;
    cap)
      write_static_file "${#banner}"
      cap "$web" "$html" "/bench/static.html"
      return
      ;;
    stall)
      stall "$html"
      return
      ;;
    headers)
      write_static_file "${#banner}"
      headers "$html" "/bench/static.html"
      return
      ;;
  esac
  write_static_file "${#banner}"
  start_nginx

  local static="/bench/static.html" nginx="http://127.0.0.1:$NGINX_PORT/static.html"
  local js="/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=js"
  check "$web$static" 200 xxxx
  check "$web$html" 200 "AddClickCount"
  check "$web$js" 200 "document.write"
  check "$web$click" 302 ""
  check "$nginx" 200 xxxx

  echo "Static file and GetBanner answer: ${#banner} bytes; service log $([ "$LOG_ENABLED" = 1 ] && echo on || echo off)"
  pinning_report
  echo "Load before: $(uptime)"
  local load rows threads connections nginx_rows=()
  for load in "${LOADS[@]}"; do
    read -r threads connections <<<"$load"
    rows="$(measure_load "$threads" "$connections" "$web" "$static" "$html" "$click" "$nginx")"
    report_load "-t$threads -c$connections" "$rows"
    nginx_rows+=("$(grep '^nginx-static ' <<<"$rows")")
    echo "Load now: $(uptime)"
  done
  crowd "$web$html"
  echo
  crowd_yardstick "$nginx"
  echo "Load after:  $(uptime)"
  [ "$LOG_ENABLED" = 1 ] || log_on_rows "$web$html" "${nginx_rows[@]}"
}

# GetBanner html with the service's log on, at each load of the table,
# beside nginx's row of that load.
log_on_rows() {
  local url="$1" i threads connections row
  shift
  local nginx_rows=("$@")
  restart_velmora_with_log
  check "$url" 200 "AddClickCount"
  for i in "${!LOADS[@]}"; do
    read -r threads connections <<<"${LOADS[$i]}"
    row="$(measure_row "GetBanner-html-log" "$url" "$threads" "$connections" "$WEBHOST_PID" \
      "$(pid_of_program "$VELMORA_ROOT/bin/velmora")")"
    report_load "-t$threads -c$connections, service log on (nginx from the table)" \
      "$(printf "%s\n%s\n" "$row" "${nginx_rows[$i]}")"
  done
  echo "Load after:  $(uptime)"
}

main "$@"
