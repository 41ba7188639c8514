#!/usr/bin/env bash
# Installs what is missing, builds the system and runs it from the build's
# own machine root (./run): the service Velmora, and the web host with the
# extensions Tessik, Corvane and admin as the web service W3SVC. The database is the embedded SQLite
# file run/data/velmora.db unless --db names a PostgreSQL database.
#
#   ./run.sh [--port N] [--db CONNECTION]
#                         build, stage ./run, start Velmora and the web host
#                         (on 127.0.0.1, port N, 8080 by default). --db takes
#                         a libpq connection string or postgresql:// URI:
#                         the schema and demo inventory are created there
#                         when it has none, and the settings are written.
#                         A database an earlier release made is upgraded
#                         to this release's schema before the service starts
#   ./run.sh stop         stop the web host, then the service
#
# Running it again while both run changes nothing and says so.
#
# Started as root, it runs the service and the web host under the system
# account "velmora" (made when missing), which owns run/data, run/log and
# run/run and may read the settings; started by another user, everything
# runs as that user.
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=build
export VELMORA_ROOT="$PWD/run"
BIN="$VELMORA_ROOT/bin"
SERVICE=Velmora
WEB_SERVICE=W3SVC
PORT=8080
# What the web host writes while it runs as the web service.
WEBHOST_OUT="$VELMORA_ROOT/log/$WEB_SERVICE.out"
PARAMETERS='SOFTWARE\Quorvel\Velmora\Parameters'
CONNECTION='SOFTWARE\Quorvel\Velmora\Connection'
# The PostgreSQL database given with --db; empty keeps the configured one.
DB=""
# The quick start's web site, as setup records an installation's sites.
SITE='SYSTEM\Velmora\WebSites\1'
# The account the service and the web host run under when this runs as root.
ACCOUNT=velmora
# Programs staged into run/bin, with where the build leaves them.
PROGRAMS=(
  "service/velmora"
  "platform/service/velmora-sc"
  "platform/registry/velmora-reg"
  "web/host/webhost"
  "shared/rpc/velmora-rpc"
  "db/tool/velmora-db"
)
# The desktop program staged too, built after the system is started: its
# window needs wxWidgets, which a fresh machine installs meanwhile.
WINDOW_PROGRAMS=("tools/import/drumlet")
# What the build makes for the quick start: the programs above (each target
# is named as its file), the extensions the web host loads and the site's
# pages. The benchmarks and the other desktop programs are left to trees
# that ask for them, so a first run compiles only what it stages.
TARGETS=(tessik corvane admin velmora_stage_web)
for program in "${PROGRAMS[@]}"; do
  TARGETS+=("$(basename "$program")")
done
WINDOW_TARGETS=()
for program in "${WINDOW_PROGRAMS[@]}"; do
  WINDOW_TARGETS+=("$(basename "$program")")
done
# The background installation of wxWidgets, while one runs: its process and
# what it writes.
WINDOWS_INSTALL=""
WINDOWS_INSTALL_LOG=""

usage() {
  echo "usage: ./run.sh [start] [--port N] [--db CONNECTION] | ./run.sh stop" >&2
  exit 2
}

configure() {
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF \
    -DVELMORA_BUILD_WINDOWS="$1" >/dev/null
}

# Builds what the system runs. wxWidgets, which only the desktop program's
# window needs, is most of what a fresh machine installs (three packages in
# five): when it is missing it is installed in the background while the
# rest builds, and build_windows waits for it.
build() {
  ./scripts/install-deps.sh --no-windows
  local windows=ON
  if ! ./scripts/install-deps.sh --check; then
    windows=OFF
    # sudo asks for a password here, not in the middle of the build's output.
    [ "$(id -u)" -eq 0 ] || sudo -v
    WINDOWS_INSTALL_LOG="$(mktemp)"
    ./scripts/install-deps.sh >"$WINDOWS_INSTALL_LOG" 2>&1 &
    WINDOWS_INSTALL=$!
  fi
  configure "$windows"
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${TARGETS[@]}"
}

# Waits for the background installation: what it wrote is shown then, and
# its failure fails the run.
finish_windows_install() {
  local status=0
  [ -n "$WINDOWS_INSTALL" ] || return 0
  wait "$WINDOWS_INSTALL" || status=$?
  WINDOWS_INSTALL=""
  if [ "$status" -ne 0 ]; then
    cat "$WINDOWS_INSTALL_LOG" >&2
    rm -f "$WINDOWS_INSTALL_LOG"
    echo "Installing the packages of the desktop program failed (status $status)." >&2
    return 1
  fi
  cat "$WINDOWS_INSTALL_LOG"
  rm -f "$WINDOWS_INSTALL_LOG"
  configure ON
}

build_windows() {
  finish_windows_install
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${WINDOW_TARGETS[@]}"
}

# An installation is never left half done: a run that fails waits for it.
trap '[ -z "$WINDOWS_INSTALL" ] || { wait "$WINDOWS_INSTALL" || true; rm -f "$WINDOWS_INSTALL_LOG"; }' EXIT

reg() {
  "$BIN/velmora-reg" "$@"
}

# The state number velmora-sc reports for service $1 (default Velmora;
# "4 running" gives 4); 1 (stopped) when nothing is staged, installed or
# running yet.
service_state() {
  local name="${1:-$SERVICE}" state=""
  if [ -x "$BIN/velmora-sc" ]; then
    state="$("$BIN/velmora-sc" query "$name" 2>/dev/null | cut -d' ' -f1)" || state=""
  fi
  echo "${state:-1}"
}

# What the service says beside its running state, when it does not serve
# (loading its data, or not answering and why).
service_words() {
  local state
  state="$("$BIN/velmora-sc" query "$SERVICE" 2>/dev/null)" || return 0
  [[ "$state" != "4 running, "* ]] || echo "Velmora is ${state#4 }."
}

service_running() {
  [ "$(service_state)" != "1" ]
}

webhost_running() {
  [ "$(service_state "$WEB_SERVICE")" != "1" ]
}

# Copied beside and renamed into place: a program or extension file is
# never rewritten under a process that may still run it.
install_file() {
  local from="$1" to="$2"
  cp "$from" "$(dirname "$to")/.$(basename "$to").new"
  mv -f "$(dirname "$to")/.$(basename "$to").new" "$to"
}

stage_programs() {
  local program
  for program in "$@"; do
    install_file "$BUILD_DIR/$program" "$BIN/$(basename "$program")"
  done
}

stage_root() {
  mkdir -p "$VELMORA_ROOT"/{bin,lib,web,log,run,data,db}
  # The database and the logs hold sessions, counts and request text.
  chmod 0700 "$VELMORA_ROOT/data"
  chmod 0750 "$VELMORA_ROOT/log"
  local library scripts
  stage_programs "${PROGRAMS[@]}"
  for library in "$BUILD_DIR"/stage/lib/*.so; do
    install_file "$library" "$VELMORA_ROOT/lib/$(basename "$library")"
  done
  cp -r "$BUILD_DIR/stage/web/." "$VELMORA_ROOT/web/"
  # The database scripts: every folder of db/ that holds some.
  for scripts in db/*/; do
    if compgen -G "$scripts*.sql" >/dev/null; then
      rm -rf "${VELMORA_ROOT:?}/$scripts"
      cp -r "$scripts" "$VELMORA_ROOT/db/"
    fi
  done
}

# The provider the service will read: the Connection key's, SQLite when
# nothing is configured yet.
configured_provider() {
  local provider
  provider="$(reg get HKLM "$CONNECTION" Provider 2>/dev/null)" || provider=""
  echo "${provider:-SQLite}"
}

# Runs a command on a file of the account's folders (run/data, run/log):
# as the account when root runs this script, so that a link the account put
# there leads only where the account may write itself.
as_account() {
  if running_as_root; then
    (cd / && runuser -u "$ACCOUNT" -- "$@")
  else
    "$@"
  fi
}

# velmora-db on the machine root's database: as the account once data/ is
# its own (with velmora.db a link of the account's, root wrote a database
# header into what it led to); as root before, on a first start. As the
# account it reads the settings, which may be new (written as root just
# now): its group may read them first.
velmora_db() {
  if [ "$(stat -c %U "$VELMORA_ROOT/data")" = "$ACCOUNT" ]; then
    share_settings
    as_account "$BIN/velmora-db" "$@"
  else
    "$BIN/velmora-db" "$@"
  fi
}

# The SQLite demo database, unless the settings name another database: a
# PostgreSQL configuration never gets a SQLite file beside it.
create_database() {
  local provider
  provider="$(configured_provider)"
  if [ "${provider^^}" = POSTGRESQL ] || [ -f "$VELMORA_ROOT/data/velmora.db" ]; then
    return
  fi
  echo "Creating the demo database run/data/velmora.db"
  velmora_db create --provider SQLite --connection velmora.db --demo
}

# The database the service is about to start on, made by this release or an
# earlier one (the quick start's file kept across a git pull, a PostgreSQL
# database that held a schema already): brought up to this release's schema
# by velmora-db upgrade, which reads the settings to find it and changes
# nothing when it is up to date. Before the account gets data/: a journal
# the upgrade makes becomes the account's too.
upgrade_database() {
  if ! velmora_db upgrade; then
    echo "The database could not be brought up to this release's schema (see above); Velmora was not started." >&2
    return 1
  fi
}

# --db: the schema with the demo inventory when the database has none yet
# (velmora-db refuses, with 2, a database that holds one), then the two
# settings. The connection string carries the password: it is never echoed.
use_postgresql() {
  local status=0 output
  output="$("$BIN/velmora-db" create --provider PostgreSQL --connection "$DB" --demo 2>&1)" || status=$?
  case "$status" in
    0) echo "Created the schema with the demo inventory in the PostgreSQL database." ;;
    2) echo "The PostgreSQL database holds a Velmora schema already; it is kept, with its data." ;;
    *)
      echo "The PostgreSQL database given with --db cannot be used:" >&2
      echo "$output" >&2
      return 1
      ;;
  esac
  reg set HKLM "$CONNECTION" Provider string PostgreSQL
  reg set HKLM "$CONNECTION" ConnectionString string "$DB"
  echo "Settings: Provider = PostgreSQL, ConnectionString = the --db value (not shown: it may hold a password)"
}

# Writes a service parameter when it is missing; a value that exists stays.
default_parameter() {
  local name="$1" type="$2" value="$3"
  if ! reg get HKLM "$PARAMETERS" "$name" >/dev/null 2>&1; then
    reg set HKLM "$PARAMETERS" "$name" "$type" "$value"
    echo "Settings: $name = $value"
  fi
}

# Tracking links start with ImageSource, so it must name the web host's
# address; the service reads it when it starts.
write_settings() {
  local address="http://localhost:$PORT" stored
  default_parameter ImageSource string "$address"
  stored="$(reg get HKLM "$PARAMETERS" ImageSource)"
  if [ "$stored" != "$address" ]; then
    echo "Note: the setting ImageSource is \"$stored\", so tracking links do not lead to port $PORT." >&2
    echo "      Change it with: VELMORA_ROOT=$VELMORA_ROOT $BIN/velmora-reg set HKLM '$PARAMETERS' ImageSource string $address" >&2
    echo "      and restart: ./run.sh stop && ./run.sh --port $PORT" >&2
  fi
}

running_as_root() {
  [ "$(id -u)" -eq 0 ]
}

# The account the services run under: velmora as root, else whoever starts
# them (an empty account).
service_account() {
  if running_as_root; then echo "$ACCOUNT"; fi
}

# Makes the account when it is missing; the folders of the machine root that
# the programs write become its own, and its group may read the settings.
prepare_account() {
  running_as_root || return 0
  create_account
  open_path_to_root
  give_to_account "$VELMORA_ROOT"/{data,log,run}
  share_settings
}

# Gives the account each folder that is not its own yet (a new one, or one
# a run as another user made) with what is in it: every folder and every
# file of one name; a second name of a file, a link or a pipe stays as it
# is. A folder the account owns already is left as it is: the account may
# have put anything there, such as a second name of a file only root may
# change, which a chown would give it (fs.protected_hardlinks, which keeps
# the account from making one, is not set everywhere). What its programs
# make there is theirs already.
give_to_account() {
  local dir
  for dir in "$@"; do
    [ "$(stat -c %U "$dir")" != "$ACCOUNT" ] || continue
    find "$dir" -xdev \( -type d -o -type f -links 1 \) -exec chown -h "$ACCOUNT:$ACCOUNT" {} +
  done
}

# The account's group may read the settings; only root may change them.
share_settings() {
  chgrp "$ACCOUNT" "$VELMORA_ROOT/registry" "$VELMORA_ROOT/registry.lock"
  chmod 0640 "$VELMORA_ROOT/registry" "$VELMORA_ROOT/registry.lock"
}

# Another program that sets up the account at the same moment (a second
# machine root's ./run.sh, setup) may make it between our look and our
# useradd, which then fails for a name that exists: it is looked for again
# before a failure counts.
create_account() {
  local attempt error=""
  for attempt in 1 2 3 4 5; do
    id -u "$ACCOUNT" >/dev/null 2>&1 && return 0
    if error="$(useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin --comment "Velmora ad server" "$ACCOUNT" 2>&1)"; then
      echo "Created the system account $ACCOUNT; the service and the web host run under it."
      return 0
    fi
    sleep "$attempt"
  done
  id -u "$ACCOUNT" >/dev/null 2>&1 && return 0
  echo "Could not create the system account $ACCOUNT: $error" >&2
  return 1
}

# The account must reach the machine root: a folder above it that is closed
# to others (a checkout in /root) gets an access list entry that lets the
# account pass through it, and nothing more.
open_path_to_root() {
  local dir="" part
  local -a parts
  IFS=/ read -ra parts <<<"${VELMORA_ROOT#/}"
  for part in "${parts[@]}"; do
    dir="$dir/$part"
    if ! runuser -u "$ACCOUNT" -- test -x "$dir"; then
      setfacl -m "u:$ACCOUNT:x" "$dir"
      echo "Note: the account $ACCOUNT may now pass through $dir (setfacl -m u:$ACCOUNT:x) to reach $VELMORA_ROOT."
    fi
  done
}

register_service() {
  "$BIN/velmora" -Service
  "$BIN/velmora-sc" config "$SERVICE" "obj=$(service_account)" privileges=
}

# Waits until the service serves: "4 running" with nothing beside it.
# Running is not serving, and velmora-sc's words say which: a service that
# still loads its data serves from its default banners meanwhile and is
# told as such; one that does not answer (its endpoint held by another
# program, which it tries again) fails the run with the reason.
wait_for_service() {
  local state=""
  for _ in $(seq 1 300); do
    state="$("$BIN/velmora-sc" query "$SERVICE" 2>/dev/null)" || state=""
    case "$state" in
      "4 running") return 0 ;;
      *"; the last try: "*) break ;;  # the load failed once: it is tried again on its own
      "4 running, loading"* | "4 running, not answering"*) ;;
      *) break ;;
    esac
    sleep 0.1
  done
  case "$state" in
    "4 running, loading"*)
      echo "Velmora is ${state#4 }: it answers from its default banners until then (see run/log/)."
      return 0
      ;;
    "4 running, not answering"*)
      echo "Velmora is ${state#4 }; it tries again every few seconds (see run/log/)." >&2
      ;;
    *) echo "Velmora did not start: ${state:-no state}; see run/log/ for its log and output." >&2 ;;
  esac
  return 1
}

# A wrong setting fails the start: velmora-sc says which.
start_service() {
  if ! "$BIN/velmora-sc" start "$SERVICE" >/dev/null; then
    echo "Velmora did not start (see above)." >&2
    return 1
  fi
  wait_for_service
  echo "Velmora is running (machine root $VELMORA_ROOT)."
}

# The site answers on loopback only: the administration's password is a
# well-known default until someone changes it. SERVER_NAME "localhost"
# lets Tessik's image relay reach the site through that same address; a
# name the operator set instead, to reach the administration under it (the
# web host answers under the site's names alone), is kept.
write_site() {
  reg set HKLM "$SITE" ServerBindings string "127.0.0.1:$PORT:"
  reg set HKLM "$SITE" ServerComment string "Velmora quick start"
  reg set HKLM "$SITE" ServerState dword 4
  if ! reg get HKLM "$SITE" ServerName >/dev/null 2>&1; then
    reg set HKLM "$SITE" ServerName string localhost
  fi
  reg set HKLM "$SITE\\ROOT" Path string "$VELMORA_ROOT/web"
  reg set HKLM "$SITE\\ROOT" AccessRead dword 1
  reg set HKLM "$SITE\\ROOT" AccessExecute dword 1
  reg set HKLM "$SITE\\ROOT" DefaultDoc string "Default.htm, index.html"
  reg set HKLM "$SITE\\ROOT" Application dword 1
}

# The web service's record, as setup makes it: the web host, started
# automatically.
# Under the account, the web host may bind a port below 1024 when its port
# is one, and has no capability otherwise.
register_webhost() {
  local privileges=""
  if ! "$BIN/velmora-sc" config "$WEB_SERVICE" >/dev/null 2>&1; then
    "$BIN/velmora-sc" install "$WEB_SERVICE" "World Wide Web Publishing Service" "\"$BIN/webhost\"" auto
  fi
  [ "$PORT" -ge 1024 ] || privileges=CAP_NET_BIND_SERVICE
  "$BIN/velmora-sc" config "$WEB_SERVICE" "obj=$(service_account)" "privileges=$privileges"
}

# Starts the web service and waits until it reports running (it does once
# it listens) or has stopped again.
start_webhost() {
  local state
  as_account truncate -s 0 "$WEBHOST_OUT" || true
  if "$BIN/velmora-sc" start "$WEB_SERVICE" >/dev/null; then
    for _ in $(seq 1 100); do
      state="$(service_state "$WEB_SERVICE")"
      if [ "$state" = 4 ]; then
        echo "The web host is running on 127.0.0.1:$PORT."
        return 0
      fi
      [ "$state" = 1 ] && break
      sleep 0.1
    done
  fi
  echo "The web host did not start:" >&2
  as_account cat "$WEBHOST_OUT" >&2 || true
  stop_webhost >/dev/null
  return 1
}

stop_webhost() {
  if ! webhost_running; then
    echo "The web host is not running."
    return
  fi
  if ! "$BIN/velmora-sc" stop "$WEB_SERVICE" 10 >/dev/null; then
    echo "The web host did not stop within 10 seconds." >&2
    return 1
  fi
  echo "The web host stopped."
}

stop_service() {
  if ! service_running; then
    echo "Velmora is not running."
    return
  fi
  "$BIN/velmora-sc" stop "$SERVICE" >/dev/null
  echo "Velmora stopped."
}

# The port the recorded site listens on, for the addresses printed when
# everything already runs.
recorded_port() {
  local binding
  binding="$(reg get HKLM "$SITE" ServerBindings 2>/dev/null)" || binding=""
  binding="${binding%:}"
  echo "${binding##*:}"
}

# Whether the built-in login still opens with the password the database was
# made with. The logon page decides that for its tip to change the password,
# against the database the running administration serves: the page is asked,
# so the answer is the same and no password is read here.
default_password_in_use() {
  local page
  page="$(timeout 10 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" &&
    printf "GET /admin.dll?Logon HTTP/1.0\r\nHost: localhost\r\n\r\n" >&3 && cat <&3' _ "$PORT" 2>/dev/null)" ||
    return 1
  [[ "$page" == *'id="default-password-tip"'* ]]
}

print_addresses() {
  local base="http://localhost:$PORT" logon="log on as Administrator"
  if default_password_in_use; then
    if reg get HKLM "$PARAMETERS" AdminPassword >/dev/null 2>&1; then
      logon+=", password: the AdminPassword setting"
    else
      logon+=", password: Tumble"
    fi
  fi
  cat <<EOF

Open in a browser:
  demo page       $base/demo/index.html
  a banner        $base/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html
  administration  $base/admin.dll  ($logon)
Stop with: ./run.sh stop
EOF
}

start() {
  build
  if [ -n "$DB" ] && service_running; then
    echo "Velmora is running and reads its database settings only when it starts:" >&2
    echo "stop it first (./run.sh stop) to use --db." >&2
    exit 1
  fi
  if service_running && webhost_running; then
    build_windows
    PORT="$(recorded_port)"
    echo "Velmora and the web host are already running. Stop them with: ./run.sh stop"
    service_words
    print_addresses
    exit 0
  fi
  stage_root
  if ! service_running; then
    write_settings
    if [ -n "$DB" ]; then
      use_postgresql
    fi
    create_database
    upgrade_database
    prepare_account
    register_service
    start_service
  fi
  if ! webhost_running; then
    write_site
    register_webhost
    start_webhost
  fi
  build_windows
  stage_programs "${WINDOW_PROGRAMS[@]}"
  print_addresses
}

# The service stops whatever the web host did: a web host that did not end
# is reported, and the run fails, after the service is stopped.
stop() {
  local webhost=0
  stop_webhost || webhost=$?
  stop_service
  return "$webhost"
}

main() {
  local command=start
  while [ $# -gt 0 ]; do
    case "$1" in
      start | stop) command="$1" ;;
      --port)
        if [ $# -lt 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]] || [ "$2" -lt 1 ] || [ "$2" -gt 65535 ]; then
          usage
        fi
        PORT="$2"
        shift
        ;;
      --db)
        if [ $# -lt 2 ] || [ -z "$2" ]; then
          usage
        fi
        DB="$2"
        shift
        ;;
      *) usage ;;
    esac
    shift
  done
  "$command"
}

main "$@"
