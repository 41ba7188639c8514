#!/usr/bin/env bash
# The service's own cost of a banner: starts Velmora on a temporary machine
# root with the demo database, then, once with logging off and once with
# logging on (LogEnabled=1), runs rpc_bench's
# BM_ServiceGetBanner against it (1, 16 and 64 client threads; service_cpu_us
# and service_cs are the service's CPU time and context switches per banner
# from /proc) and counts the service's system calls per banner with strace
# over a run of one client. Run by hand, never by ctest:
#
#   bench/rpc/run_service.sh
#
# It builds RelWithDebInfo into build-rel/ (BUILD_DIR, JOBS parallel jobs, 3
# by default); NO_BUILD=1 takes the programs from BUILD_DIR as they are (a
# copy of an earlier build, to compare with). Everything it starts is stopped and the root removed when it
# ends. Figures vary with the machine's load (printed by uptime): compare
# runs made back to back.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR="${BUILD_DIR:-build-rel}"
JOBS="${JOBS:-3}"
MIN_TIME="${MIN_TIME:-3}"
PROGRAMS=(service/velmora platform/service/velmora-sc platform/registry/velmora-reg
          shared/rpc/velmora-rpc db/tool/velmora-db)
PARAMETERS='SOFTWARE\Quorvel\Velmora\Parameters'
BENCH_DIR=""

build() {
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS" --target velmora velmora-sc velmora-reg velmora-rpc velmora-db rpc_bench
}

cleanup() {
  if [ -n "$BENCH_DIR" ] && [ -x "$VELMORA_ROOT/bin/velmora-sc" ]; then
    "$VELMORA_ROOT/bin/velmora-sc" stop Velmora >/dev/null 2>&1 || true
  fi
  [ -n "$BENCH_DIR" ] && rm -rf "$BENCH_DIR"
  return 0
}

stage() {
  BENCH_DIR="$(mktemp -d /tmp/velmora-svc.XXXXXX)"
  export VELMORA_ROOT="$BENCH_DIR/root"
  mkdir -p "$VELMORA_ROOT"/{bin,log,run,data,db}
  local program
  for program in "${PROGRAMS[@]}"; do cp "$BUILD_DIR/$program" "$VELMORA_ROOT/bin/"; done
  cp -r db/common db/sqlite "$VELMORA_ROOT/db/"
  "$VELMORA_ROOT/bin/velmora-db" create --provider SQLite --connection velmora.db --demo >/dev/null
  "$VELMORA_ROOT/bin/velmora" -Service
}

# Starts the service with LogEnabled=$1; sets SERVICE_PID.
start() {
  "$VELMORA_ROOT/bin/velmora-reg" set HKLM "$PARAMETERS" LogEnabled dword "$1"
  "$VELMORA_ROOT/bin/velmora-sc" start Velmora >/dev/null
  for _ in $(seq 1 300); do
    if "$VELMORA_ROOT/bin/velmora-rpc" RpcServerTest >/dev/null 2>&1; then
      SERVICE_PID="$(pgrep -f -n "^$VELMORA_ROOT/bin/velmora( |$)")"
      return 0
    fi
    sleep 0.1
  done
  echo "Velmora did not answer; see $VELMORA_ROOT/log/" >&2
  return 1
}

stop() {
  "$VELMORA_ROOT/bin/velmora-sc" stop Velmora >/dev/null
}

# strace's summary of the service's system calls during a run of one
# client, per banner (calls seen less than once in 20 banners are left out).
count_syscalls() {
  local out="$BENCH_DIR/strace.$1" calls
  strace -f -c -o "$out" -p "$SERVICE_PID" 2>/dev/null &
  local strace_pid=$!
  sleep 1
  calls="$(VELMORA_BENCH_SERVICE_PID="$SERVICE_PID" "$BUILD_DIR/bench/rpc/rpc_bench" \
    --benchmark_filter='BM_ServiceGetBanner/iterations:' \
    --benchmark_format=csv 2>/dev/null | awk -F, '/^"BM_/ { print $2 }')"
  kill -INT "$strace_pid"
  wait "$strace_pid" || true
  echo "system calls of the service per banner ($calls banners, one client, under strace):"
  awk -v calls="$calls" '
    $1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { n = $4; if (n > calls / 20) printf "  %-14s %6.2f\n", $NF, n / calls }
    $NF == "total" { printf "  %-14s %6.2f\n", "total", $4 / calls }' "$out"
}

main() {
  [ -n "${NO_BUILD:-}" ] || build
  trap cleanup EXIT
  stage
  echo "Load before: $(uptime)"
  local log
  for log in 0 1; do
    start "$log"
    echo
    echo "LogEnabled=$log"
    VELMORA_BENCH_SERVICE_PID="$SERVICE_PID" "$BUILD_DIR/bench/rpc/rpc_bench" \
      --benchmark_filter=BM_ServiceGetBanner/real_time --benchmark_min_time="$MIN_TIME" 2>&1 |
      grep -E 'BM_|^-|Benchmark'
    if command -v strace >/dev/null; then count_syscalls "$log"; fi
    stop
  done
  echo
  echo "Load after:  $(uptime)"
}

main "$@"
