#!/usr/bin/env bash
# Follows the README's section "Running on PostgreSQL" word for word, each
# time in a fresh checkout on a fresh PostgreSQL cluster: through
# `./run.sh --db` (then a plain restart), through `./run.sh --db` again (then
# `--db` once more on the schema it made, and a wrong password), and by hand
# after a quick start on SQLite. The commands run are the README's own code
# blocks, read from the README.
#
#   postgresql_readme_test.sh SOURCE_DIR BUILD_DIR [db-option|db-option-again|by-hand]
#
# With a third argument it follows that road only (CTest runs the roads side
# by side: each has its own network namespace and cluster).
#
# What stands in for a newcomer's machine:
# - the test runs in a network namespace of its own, so the README's
#   localhost:5432 and the quick start's port 8080 are ours alone;
# - the cluster is initdb's, with Debian's authentication (peer on the
#   socket, passwords over TCP), its socket in a temporary directory;
# - `sudo` is a shell function: it runs commands as the named user with
#   that socket directory as PGHOST, leaves apt-get to install-deps.sh
#   (which installed postgresql already) and systemctl to the test, which
#   starts the cluster itself;
# - `cmake` is a shell function that does nothing: the checkout's build/
#   is BUILD_DIR, built already.
# Exits 77 (skipped) when not run as root.
set -euo pipefail

SOURCE="$(cd "$1" && pwd)"
BUILD="$(cd "$2" && pwd)"
ROAD="${3:-all}"
case "$ROAD" in
  all | db-option | db-option-again | by-hand) ;;
  *) echo "unknown road: $ROAD (db-option, db-option-again or by-hand)" >&2; exit 2 ;;
esac

# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/quick_start_test_support.sh"
run_in_own_network "initdb as postgres, a network namespace" "$@"

PG_BIN="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"
WORK="$(mktemp -d /tmp/velmora-readme-XXXXXX)"
chmod 755 "$WORK"
export PGSOCKETS="$WORK/pg"
CHECKOUT=""

fail() {
  echo "FAIL: $*" >&2
  show_run_logs
  exit 1
}

# What the checkout's programs wrote, so a failure on a machine we cannot
# look at says why.
show_run_logs() {
  local file
  [ -n "$CHECKOUT" ] && [ -d "$CHECKOUT/run/log" ] || return 0
  while IFS= read -r file; do
    echo "--- ${file#"$CHECKOUT/"} (its last 40 lines)" >&2
    tail -n 40 "$file" >&2
  done < <(find "$CHECKOUT/run/log" -type f | sort)
}

as_postgres() {
  runuser -u postgres -- "$@"
}

start_cluster() {
  rm -rf "$PGSOCKETS"
  mkdir -p "$PGSOCKETS"
  chown postgres: "$PGSOCKETS"
  as_postgres "$PG_BIN/initdb" -D "$PGSOCKETS/data" -U postgres --auth-local=peer \
    --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync >/dev/null
  as_postgres "$PG_BIN/pg_ctl" -D "$PGSOCKETS/data" -l "$PGSOCKETS/server.log" -w -t 60 \
    -o "-k $PGSOCKETS -p 5432 -c listen_addresses=localhost -c fsync=off" start >/dev/null
}

stop_cluster() {
  if [ -f "$PGSOCKETS/data/postmaster.pid" ]; then
    as_postgres "$PG_BIN/pg_ctl" -D "$PGSOCKETS/data" -m immediate -w stop >/dev/null || true
  fi
}

# Ends what runs from the checkout's machine root once a road is done.
stop_checkout() {
  [ -n "$CHECKOUT" ] || return 0
  kill_checkout_programs "$CHECKOUT"
}

cleanup() {
  stop_checkout
  stop_cluster
  rm -rf "$WORK"
}
trap cleanup EXIT

sudo() {
  local user=root
  if [ "$1" = "-u" ]; then
    user="$2"
    shift 2
  fi
  case "$1" in
    apt-get) dpkg-query -W -f='${Status}\n' postgresql | grep -q "install ok installed" ;;
    systemctl) return 0 ;;
    *) runuser -u "$user" -- env PGHOST="$PGSOCKETS" "$@" ;;
  esac
}
cmake() { :; }
export -f sudo cmake

# The README section's ```sh blocks, each ended by a NUL.
readme_blocks() {
  awk '
    /^## / { inside = ($0 == "## Running on PostgreSQL") }
    inside && /^```sh$/ { block = ""; inblock = 1; next }
    inside && inblock && /^```$/ { printf "%s%c", block, 0; inblock = 0; next }
    inside && inblock { block = block $0 "\n" }
  ' "$SOURCE/README.md"
}

BLOCKS=()
while IFS= read -r -d '' block; do BLOCKS+=("$block"); done < <(readme_blocks)
[ ${#BLOCKS[@]} -ge 4 ] || fail "the README's PostgreSQL section has ${#BLOCKS[@]} command blocks"

# A fresh checkout: the script, its helpers and the db scripts from the
# source tree, and build/ from the test's build.
new_checkout() {
  stop_checkout
  CHECKOUT="$WORK/checkout-$1"
  mkdir -p "$CHECKOUT"
  ln -s "$SOURCE/run.sh" "$SOURCE/scripts" "$SOURCE/db" "$CHECKOUT/"
  ln -s "$BUILD" "$CHECKOUT/build"
}

# Runs one README block (or one command of the test) in the checkout, its
# output kept in $OUTPUT.
OUTPUT=""
run_block() {
  echo "+ README:"
  printf '%s\n' "${1%$'\n'}" | sed 's/^/    /'
  OUTPUT="$(cd "$CHECKOUT" && bash -euo pipefail -c "$1" 2>&1)" || {
    echo "$OUTPUT"
    fail "the block above failed"
  }
  echo "$OUTPUT" | sed 's/^/    | /'
}

# Every block but the ones of the other road.
run_section_without() {
  local skip="$1" block
  for block in "${BLOCKS[@]}"; do
    if [[ "$block" == *"$skip"* ]]; then
      continue
    fi
    run_block "$block"
  done
}

# The system answers from the PostgreSQL database with the demo inventory.
check_running_on_postgresql() {
  local banner campaigns provider views
  banner="$(curl -s -A Mozilla/5.0 \
    'http://localhost:8080/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html')"
  [ -n "$banner" ] || fail "no banner at the README's address"
  campaigns="$(sudo -u postgres psql -d velmora -tAc 'SELECT COUNT(*) FROM campaigns')"
  [ "$campaigns" -gt 0 ] || fail "no demo campaigns in PostgreSQL"
  provider="$(VELMORA_ROOT="$CHECKOUT/run" "$CHECKOUT/run/bin/velmora-reg" get HKLM \
    'SOFTWARE\Quorvel\Velmora\Connection' Provider)"
  [ "$provider" = PostgreSQL ] || fail "the provider setting is \"$provider\""
  # A reload reads every table from the service's database and first writes
  # the page view of the banner above into its statistics.
  VELMORA_ROOT="$CHECKOUT/run" "$CHECKOUT/run/bin/velmora-rpc" RpcReInitAllData >/dev/null ||
    fail "the service did not reload its data"
  views="$(sudo -u postgres psql -d velmora -tAc \
    'SELECT COALESCE(SUM(stat_page_count), 0) FROM stats WHERE object_type_id = 1')"
  [ "$views" -gt 0 ] || fail "the service did not count in PostgreSQL"
}

# Started as root, the quick start runs the service and the web host under
# the account velmora with no capability (its port is above 1024), and a
# click on a banner it served is counted: the service and the web host read
# the key of the tracking links that root made for them.
check_running_as_the_account() {
  local uid program exe found banner click status
  uid="$(id -u velmora)" || fail "./run.sh as root made no account velmora"
  for program in velmora webhost; do
    found=""
    while IFS= read -r exe; do
      found="${exe%/exe}"
      grep -q "^Uid:[[:space:]]*$uid[[:space:]]*$uid[[:space:]]*$uid[[:space:]]*$uid\$" "$found/status" ||
        fail "$program runs as $(grep '^Uid:' "$found/status")"
      grep -q "^CapEff:[[:space:]]*0*\$" "$found/status" || fail "$program has $(grep '^CapEff:' "$found/status")"
    done < <(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$CHECKOUT/run/bin/$program" 2>/dev/null)
    [ -n "$found" ] || fail "$program is not running"
  done
  banner="$(curl -s -A Mozilla/5.0 \
    'http://localhost:8080/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html')"
  click="$(grep -o '"[^"]*corvane.dll?AddClickCount[^"]*"' <<<"$banner" | head -n 1 | tr -d '"')"
  [ -n "$click" ] || fail "the banner has no click address: $banner"
  status="$(curl -s -o /dev/null -w '%{http_code}' -A Mozilla/5.0 "$click")"
  [ "$status" = 302 ] || fail "the click was answered $status, not counted"
}

# ./run.sh --db on a fresh cluster, as the README says.
start_with_db_option() {
  start_cluster
  new_checkout "$1"
  run_section_without "velmora-db create"
  case "$OUTPUT" in
    *velmora.db* | *change-me*) fail "./run.sh --db mentioned an SQLite file or printed the password" ;;
  esac
  check_running_on_postgresql
  [ ! -e "$CHECKOUT/run/data/velmora.db" ] || fail "./run.sh --db created an SQLite file"
}

# ./run.sh --db, then its restart: the configured PostgreSQL is kept and no
# file appears.
db_option_road() {
  echo "== ./run.sh --db on a fresh cluster, then ./run.sh once more"
  start_with_db_option db-option
  run_block "./run.sh stop && ./run.sh"
  case "$OUTPUT" in
    *velmora.db* | *change-me*) fail "./run.sh mentioned an SQLite file or printed the password" ;;
  esac
  [ ! -e "$CHECKOUT/run/data/velmora.db" ] || fail "a restart created an SQLite file"
  check_running_on_postgresql
  stop_checkout
  stop_cluster
}

# ./run.sh --db, then --db again on the same database: it keeps its data; a
# wrong password stops the start without showing the password.
db_option_again_road() {
  echo "== ./run.sh --db on a fresh cluster, then --db on the schema it made"
  start_with_db_option db-option-again
  run_block "./run.sh stop && ./run.sh --db 'postgresql://velmora:change-me@localhost/velmora'"
  [[ "$OUTPUT" == *"holds a Velmora schema already"* ]] || fail "--db did not take the existing schema"
  check_running_on_postgresql
  OUTPUT="$(cd "$CHECKOUT" && ./run.sh stop && ./run.sh --db 'postgresql://velmora:Wr0ng-pw@localhost/velmora' 2>&1)" &&
    fail "./run.sh --db started with a wrong password"
  echo "$OUTPUT" | sed 's/^/    | /'
  case "$OUTPUT" in
    *Wr0ng-pw*) fail "./run.sh --db printed the password" ;;
    *"cannot be used"*) ;;
    *) fail "./run.sh --db gave no reason for refusing the database" ;;
  esac
  stop_checkout
  stop_cluster
}

# Started as root, ./run.sh opens nothing the account put in its folders:
# with data/velmora.db a link to an empty file of root's (SQLite would make
# it a database), the start is refused; with log/W3SVC.out a link to one
# with bytes (a start empties that file), the start goes on; each file
# keeps its owner, mode and bytes. The account's database is put back and
# its link taken away.
check_root_follows_no_account_link() {
  local data="$CHECKOUT/run/data" log="$CHECKOUT/run/log"
  local empty="$WORK/root-only-empty" text="$WORK/root-only-text"
  : >"$empty"
  printf 'root only\n' >"$text"
  chmod 0600 "$empty" "$text"
  run_block "./run.sh stop"
  runuser -u velmora -- mv "$data/velmora.db" "$data/velmora.db.kept"
  runuser -u velmora -- ln -s "$empty" "$data/velmora.db"
  if OUTPUT="$(cd "$CHECKOUT" && ./run.sh 2>&1)"; then
    fail "./run.sh started on a database that is a link of the account's"
  fi
  echo "$OUTPUT" | sed 's/^/    | /'
  check_root_only_file "$empty" "" "data/velmora.db"
  runuser -u velmora -- mv "$data/velmora.db.kept" "$data/velmora.db"
  runuser -u velmora -- ln -sf "$text" "$log/W3SVC.out"
  run_block "./run.sh"
  check_root_only_file "$text" "root only" "log/W3SVC.out"
  runuser -u velmora -- rm "$log/W3SVC.out"
}

# Started as root, ./run.sh gives the account no second name of a file of
# root's that the account put in its folders: wherever fs.protected_hardlinks
# is 0 the account can make one, as root does here for it, and the file
# keeps its owner, mode and bytes. Settings made afresh while data/ is the
# account's already are read by velmora-db, which runs as the account
# there, without a word about their lock.
check_root_gives_the_account_no_second_name() {
  local target="$WORK/root-only-linked"
  printf 'root only\n' >"$target"
  chmod 0600 "$target"
  run_block "./run.sh stop"
  ln "$target" "$CHECKOUT/run/log/planted"
  rm "$CHECKOUT/run/registry" "$CHECKOUT/run/registry.lock"
  run_block "./run.sh"
  check_root_only_file "$target" "root only" "log/planted"
  [[ "$OUTPUT" != *"registry: cannot"* ]] || fail "./run.sh could not read the settings it wrote as the account"
  rm "$CHECKOUT/run/log/planted"
}

# FILE BYTES LINK: FILE is still root's, 0600, and holds BYTES.
check_root_only_file() {
  [ "$(stat -c '%U %a' "$1")" = "root 600" ] && [ "$(cat "$1")" = "$2" ] ||
    fail "root wrote through the account's link $3: $(stat -c '%U %a %s' "$1")"
}

# A quick start on SQLite, then the section's commands by hand.
by_hand_road() {
  echo "== by hand, after a quick start on SQLite, on a fresh cluster"
  start_cluster
  new_checkout by-hand
  run_block "./run.sh"
  check_running_as_the_account
  [[ "$OUTPUT" == *"password: Tumble"* ]] || fail "./run.sh did not tell the built-in login's password"
  # Once the built-in login's stored password is another one, ./run.sh tells
  # none: as the logon page's tip, it tells it only while it still opens.
  # Written as the database's owner, which the running service stays.
  local database="$CHECKOUT/run/data/velmora.db"
  # The running service may hold the file's write lock for a moment.
  runuser -u "$(stat -c %U "$database")" -- sqlite3 -cmd ".timeout 10000" "$database" \
    "UPDATE logins SET login_password='\$argon2id\$another' WHERE login_id=0"
  run_block "./run.sh"
  [[ "$OUTPUT" != *"password:"* ]] || fail "./run.sh told a password that no longer opens the login"
  check_root_follows_no_account_link
  check_root_gives_the_account_no_second_name
  run_section_without "./run.sh --db"
  check_running_on_postgresql
}

runs_road() {
  [ "$ROAD" = all ] || [ "$ROAD" = "$1" ]
}

if runs_road db-option; then db_option_road; fi
if runs_road db-option-again; then db_option_again_road; fi
if runs_road by-hand; then by_hand_road; fi

echo "PASS"
