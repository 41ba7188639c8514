#!/usr/bin/env bash
# Speed of the web path, measured with wrk over loopback: the web host
# serving a static file, Tessik answering GetBanner (html and js), Corvane
# answering a click with its redirect, and nginx serving the same static
# file as a yardstick for the host itself. Run by hand, never by ctest:
#
#   bench/web/run_wrk.sh          the cases (a) to (e) below
#   bench/web/run_wrk.sh mixed    delivery beside a crowd of logons and image relays
#
# It builds RelWithDebInfo into build/ (BUILD_DIR, JOBS parallel jobs, 4 by
# default), then starts Velmora and webhost on a temporary machine root with
# the demo database (logging off, as an installation starts), and nginx with
# a configuration of its own. Everything it starts is stopped and the
# temporary root removed when it ends.
#
# Each case: keep-alive, 2 wrk threads, 64 connections, DURATION seconds
# (10 by default). The static file has the size of a demo banner's html
# answer, so (a) and (b) move the same number of bytes. nginx runs as many
# worker processes as webhost has I/O threads (2) and writes an access log,
# as webhost does, so (e) measures the same work.
#
# Aims: (b) at least half of (a): the banner's trip through the extension
# and the service costs no more than serving the file again; (a) at least
# half of (e). Figures vary with the machine's load (printed by uptime):
# compare runs made back to back.
#
# mixed: GetBanner html at 64 connections alone, then again while 64 more
# connections load the administration's logon page (a password-hash check
# each) and 16 load the banner as ContextType image (each relayed through
# the counting extension on this same host). Aim: GetBanner's p99 in the mix
# at most twice its p99 alone.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-4}"
DURATION="${DURATION:-10}"
THREADS=2
CONNECTIONS=64
NGINX_WORKERS=2
# Tessik answers browsers only.
AGENT="Mozilla/5.0 (compatible; velmora-bench)"
TARGETS=(velmora velmora-sc velmora-reg velmora-rpc velmora-db webhost tessik corvane admin velmora_stage_web)
PROGRAMS=(
  "service/velmora"
  "platform/service/velmora-sc"
  "platform/registry/velmora-reg"
  "platform/web/webhost"
  "shared/rpc/velmora-rpc"
  "db/tool/velmora-db"
)

BENCH_DIR=""
WEBHOST_PID=""
NGINX_PID_FILE=""
WEB_PORT=""
NGINX_PORT=""

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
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

write_settings() {
  local parameters='SOFTWARE\Quorvel\Velmora\Parameters' site='SYSTEM\Velmora\WebSites\1'
  reg set HKLM "$parameters" ImageSource string "http://127.0.0.1:$WEB_PORT"
  reg set HKLM "$parameters" LogEnabled dword 0
  reg set HKLM "$site" ServerBindings string "127.0.0.1:$WEB_PORT:"
  reg set HKLM "$site" ServerName string 127.0.0.1
  reg set HKLM "$site\\ROOT" Path string "$VELMORA_ROOT/web"
  reg set HKLM "$site\\ROOT" AccessExecute dword 1
  reg set HKLM "$site\\ROOT" Application dword 1
}

start_velmora() {
  "$VELMORA_ROOT/bin/velmora-db" create --provider SQLite --connection velmora.db --demo >/dev/null
  "$VELMORA_ROOT/bin/velmora" -Service
  "$VELMORA_ROOT/bin/velmora-sc" start Velmora >/dev/null
    for _ in $(seq 1 300); do
    "$VELMORA_ROOT/bin/velmora-rpc" RpcServerTest >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Velmora did not answer; see $VELMORA_ROOT/log/" >&2
  return 1
}

start_webhost() {
  "$VELMORA_ROOT/bin/webhost" </dev/null >"$VELMORA_ROOT/log/webhost.out" 2>&1 &
  WEBHOST_PID=$!
    for _ in $(seq 1 100); do
    grep -q "^webhost: listening on" "$VELMORA_ROOT/log/webhost.out" && return 0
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
events { worker_connections 1024; }
http {
  access_log $dir/access.log;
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
  "$(command -v nginx || echo /usr/sbin/nginx)" -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf"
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
# (DURATION by default); prints its raw report.
run_wrk() {
  local url="$1" connections="${2:-$CONNECTIONS}" seconds="${3:-$DURATION}" threads="$THREADS"
  [ "$connections" -lt "$threads" ] && threads="$connections"
  timeout $((seconds + 30)) wrk -t "$threads" -c "$connections" -d "${seconds}s" --latency \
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

report_table() {
  local results="$1"
  echo
  printf "%-32s %11s %9s %9s %9s %9s %8s\n" case requests/s avg p50 p99 requests B/answer
  awk '{ printf "%-32s %11s %9s %9s %9s %9s %8s\n", $1, $2, $3, $4, $5, $6, $7 }' <<<"$results"
  awk '$8 != "none" { label = $1; $1 = $2 = $3 = $4 = $5 = $6 = $7 = ""; sub(/^ +/, "")
                      print "  " label " errors: " $0 }' <<<"$results"
}

report() {
  local results="$1"
  report_table "$results"
  awk '
    { rps[substr($1, 2, 1)] = $2 }
    END {
      ba = rps["b"] / rps["a"]; ae = rps["a"] / rps["e"]
      printf "\n(b)/(a) = %.2f  (aim: at least 0.50) %s\n", ba, (ba >= 0.5) ? "met" : "MISSED"
      printf "(a)/(e) = %.2f  (aim: at least 0.50) %s\n", ae, (ae >= 0.5) ? "met" : "MISSED"
    }' <<<"$results"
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

main() {
  local mode="${1:-}"
  if [ -n "$mode" ] && [ "$mode" != mixed ]; then
    echo "usage: $0 [mixed]" >&2
    return 2
  fi
  if [ "$mode" = mixed ]; then install_tools wrk; else install_tools wrk nginx; fi
  build
  trap cleanup EXIT
  stage_root
  WEB_PORT="$(free_port)"
  NGINX_PORT="$(free_port)"
  write_settings
  start_velmora
  start_webhost

  local web="http://127.0.0.1:$WEB_PORT" banner click
  banner="$(curl -s -A "$AGENT" "$web/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html")"
  click="$(click_path "$banner")"
  if [ -z "$click" ]; then
    echo "The demo banner has no click address: $banner" >&2
    return 1
  fi
  local html="/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html"
  if [ "$mode" = mixed ]; then
    mixed "$web" "$html" "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=image" "/admin.dll?Logon"
    return
  fi
  write_static_file "${#banner}"
  start_nginx

  local static="/bench/static.html"
  local js="/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=js"
  check "$web$static" 200 xxxx
  check "$web$html" 200 "AddClickCount"
  check "$web$js" 200 "document.write"
  check "$web$click" 302 ""
  check "http://127.0.0.1:$NGINX_PORT/static.html" 200 xxxx

  echo "Load before: $(uptime)"
  local results
  results="$(
    measure "(a)webhost-static-${#banner}B" "$web$static"
    measure "(b)GetBanner-html" "$web$html"
    measure "(c)GetBanner-js" "$web$js"
    measure "(d)Corvane-click-redirect" "$web$click"
    measure "(e)nginx-static-${#banner}B" "http://127.0.0.1:$NGINX_PORT/static.html"
  )"
  echo "Load after:  $(uptime)"
  report "$results"
}

main "$@"
