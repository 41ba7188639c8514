#!/usr/bin/env bash
# The names the quick start answers under, in a fresh checkout: at first
# localhost and 127.0.0.1 alone, another name getting "421 Misdirected
# Request" with a page that names the setting ServerName; once the operator
# sets that name, the administration answers under it, also after
# `./run.sh stop && ./run.sh`, which keeps the name.
#
#   quick_start_names_test.sh SOURCE_DIR BUILD_DIR
#
# It runs in a network namespace of its own (quick_start_test_support.sh);
# `cmake` is a shell function that does nothing (the checkout's build/ is
# BUILD_DIR, built already). Exits 77 (skipped) when not run as root.
set -euo pipefail

SOURCE="$(cd "$1" && pwd)"
BUILD="$(cd "$2" && pwd)"

# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/quick_start_test_support.sh"
run_in_own_network "a network namespace, the quick start's account" "$@"

WORK="$(mktemp -d /tmp/velmora-names-XXXXXX)"
chmod 755 "$WORK"
CHECKOUT="$WORK/checkout"
SITE='SYSTEM\Velmora\WebSites\1'
NAME=velmora.test

trap 'kill_checkout_programs "$CHECKOUT"; rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake() { :; }
export -f cmake

mkdir -p "$CHECKOUT"
ln -s "$SOURCE/run.sh" "$SOURCE/scripts" "$SOURCE/db" "$CHECKOUT/"
ln -s "$BUILD" "$CHECKOUT/build"

run() {
  echo "+ $*"
  (cd "$CHECKOUT" && "$@") 2>&1 | sed 's/^/    | /'
}

# STATUS of the administration's start page asked under the Host NAME; its
# body in $WORK/body.
status_under() {
  curl -s -o "$WORK/body" -w '%{http_code}' -H "Host: $1:8080" http://127.0.0.1:8080/admin.dll
}

run ./run.sh
[ "$(status_under localhost)" = 200 ] || fail "localhost is not served"
[ "$(status_under 127.0.0.1)" = 200 ] || fail "127.0.0.1 is not served"
[ "$(status_under "$NAME")" = 421 ] || fail "$NAME is served before it is the site's name"
grep -q 'ServerName' "$WORK/body" || fail "the 421 page does not name the setting: $(cat "$WORK/body")"

VELMORA_ROOT="$CHECKOUT/run" "$CHECKOUT/run/bin/velmora-reg" set HKLM "$SITE" ServerName string "$NAME"
run bash -c './run.sh stop && ./run.sh'
stored="$(VELMORA_ROOT="$CHECKOUT/run" "$CHECKOUT/run/bin/velmora-reg" get HKLM "$SITE" ServerName)"
[ "$stored" = "$NAME" ] || fail "./run.sh wrote ServerName back to \"$stored\""
[ "$(status_under "$NAME")" = 200 ] || fail "$NAME is not served once it is the site's name"
[ "$(status_under localhost)" = 200 ] || fail "localhost is no longer served"

echo "PASS"
