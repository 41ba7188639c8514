# shellcheck shell=bash
# Helpers of the tests that run ./run.sh in a checkout of this build, as
# root, in a network namespace of their own: the quick start's port 8080
# (and PostgreSQL's 5432) are then theirs alone. Sourced.

# Runs the calling script again ("$0" with the arguments given) in a network
# namespace of its own, and brings its loopback up there. Not run as root,
# it exits 77 (skipped), saying why root is needed (`why`).
run_in_own_network() {
  local why="$1"
  shift
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root ($why)"
    exit 77
  fi
  if [ -z "${VELMORA_OWN_NETNS:-}" ]; then
    exec unshare --net env VELMORA_OWN_NETNS=1 "$0" "$@"
  fi
  ip link set lo up
}

# Ends what runs from the machine root of the checkout `checkout`. Nothing is
# checked after it, so the programs are killed: a clean stop would wait out
# the service's quiet period for nobody. One find, not a readlink per
# process: on a busy machine that many forks took half a minute.
kill_checkout_programs() {
  local checkout="$1" exe pid
  while IFS= read -r exe; do
    pid="${exe#/proc/}"
    kill -KILL "${pid%/exe}" 2>/dev/null || true
  done < <(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$checkout/run/bin/*" 2>/dev/null)
}
