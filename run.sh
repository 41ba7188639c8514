#!/usr/bin/env bash
# Installs what is missing, builds the system and runs it from the build's
# own machine root (./run), on the embedded SQLite database.
#
#   ./run.sh          build, stage ./run and start the service Velmora
#   ./run.sh stop     stop the service
#
# Running it again while the service runs changes nothing and says so.
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=build
export VELMORA_ROOT="$PWD/run"
BIN="$VELMORA_ROOT/bin"
SERVICE=Velmora
# Programs staged into run/bin, with where the build leaves them.
PROGRAMS=(
  "service/velmora"
  "platform/service/velmora-sc"
  "shared/rpc/velmora-rpc"
  "db/tool/velmora-db"
)

build() {
  ./scripts/install-deps.sh
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j "$(nproc)"
}

# The state number velmora-sc reports ("4 running" gives 4); 1 (stopped)
# when nothing is staged, installed or running yet.
service_state() {
  local state=""
  if [ -x "$BIN/velmora-sc" ]; then
    state="$("$BIN/velmora-sc" query "$SERVICE" 2>/dev/null | cut -d' ' -f1)" || state=""
  fi
  echo "${state:-1}"
}

stage_root() {
  mkdir -p "$VELMORA_ROOT"/{bin,lib,web,log,run,data,db}
  local program name
  for program in "${PROGRAMS[@]}"; do
    name="$(basename "$program")"
    # Copied beside and renamed into place: a program file is never
    # rewritten under a process that may still run it.
    cp "$BUILD_DIR/$program" "$BIN/.$name.new"
    mv -f "$BIN/.$name.new" "$BIN/$name"
  done
  # The database scripts: every folder of db/ that holds some.
  local scripts
  for scripts in db/*/; do
    if compgen -G "$scripts*.sql" >/dev/null; then
      rm -rf "$VELMORA_ROOT/$scripts"
      cp -r "$scripts" "$VELMORA_ROOT/db/"
    fi
  done
}

create_database() {
  if [ -f "$VELMORA_ROOT/data/velmora.db" ]; then
    return
  fi
  echo "Creating the demo database run/data/velmora.db"
  "$BIN/velmora-db" create --provider SQLite --connection velmora.db --demo
}

# Adds the values the quick start needs to the settings store (run/registry)
# when they are missing; values that exist, and every other value, stay as
# they are. The store is rewritten as its own writer does: under its lock,
# with its checksum line, through a temporary file renamed into place.
write_settings() {
  python3 - "$VELMORA_ROOT/registry" <<'PYTHON'
import fcntl, os, sys, zlib

path = sys.argv[1]
header = "velmora-registry 1"
hive = "HKEY_LOCAL_MACHINE"
parameters = ["SOFTWARE", "Quorvel", "Velmora", "Parameters"]
wanted = [("ImageSource", 'string:"http://localhost:8080"'), ("LogEnabled", "dword:1")]

with open(path + ".lock", "a") as lock:
    fcntl.flock(lock, fcntl.LOCK_EX)
    keys = []  # [key line, [value lines]]
    if os.path.exists(path):
        with open(path, encoding="utf-8", newline="") as f:
            lines = f.read().split("\n")
        if lines[0] != header or not lines[-2].startswith("end keys="):
            sys.exit("run/registry is not a settings store; not changed")
        for line in lines[1:-2]:
            if line.startswith("["):
                keys.append([line, []])
            elif line.startswith('"'):
                keys[-1][1].append(line)

    def key_line(components):
        return "[" + "\\".join([hive] + components) + "]"

    def find(components):
        for key in keys:
            if key[0].lower() == key_line(components).lower():
                return key
        return None

    for depth in range(1, len(parameters) + 1):
        if find(parameters[:depth]) is None:
            keys.append([key_line(parameters[:depth]), []])
    values = find(parameters)[1]
    names = {line[1:line.index('"=', 1)].lower() for line in values}
    added = [f'"{name}"={value}' for name, value in wanted if name.lower() not in names]
    if not added:
        sys.exit(0)
    values.extend(added)

    body = header + "\n"
    for line, key_values in keys:
        body += "\n" + line + "\n" + "".join(value + "\n" for value in key_values)
    body += "\n"
    count = sum(len(key_values) for _, key_values in keys)
    crc = zlib.crc32(body.encode("utf-8")) & 0xFFFFFFFF
    text = body + f"end keys={len(keys)} values={count} crc32={crc:08x}\n"
    temp = path + ".run-sh"
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.rename(temp, path)
    print("Settings: " + ", ".join(added))
PYTHON
}

register_service() {
  "$BIN/velmora" -Service
}

wait_for_service() {
  local tries
  for tries in $(seq 1 300); do
    if "$BIN/velmora-rpc" RpcServerTest >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  echo "Velmora did not answer; see run/log/ for its log and output." >&2
  return 1
}

start_service() {
  "$BIN/velmora-sc" start "$SERVICE" >/dev/null
  wait_for_service
  echo "Velmora is running (machine root $VELMORA_ROOT)."
  echo "Stop it with: ./run.sh stop"
}

stop_service() {
  if [ "$(service_state)" = "1" ]; then
    echo "Velmora is not running."
    return
  fi
  "$BIN/velmora-sc" stop "$SERVICE" >/dev/null
  echo "Velmora stopped."
}

main() {
  case "${1:-start}" in
    start)
      build
      if [ "$(service_state)" != "1" ]; then
        echo "Velmora is already running. Stop it with: ./run.sh stop"
        exit 0
      fi
      stage_root
      write_settings
      create_database
      register_service
      start_service
      ;;
    stop)
      stop_service
      ;;
    *)
      echo "usage: ./run.sh [start|stop]" >&2
      exit 2
      ;;
  esac
}

main "$@"
