#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when some are
# missing. Runs as root, or through sudo.
#
#   scripts/install-deps.sh          what building and running the system needs
#   scripts/install-deps.sh --no-windows
#                                    that but wxWidgets, which only the desktop
#                                    programs' windows need
#   scripts/install-deps.sh --check  installs nothing; fails when something
#                                    that building and running needs is missing
#   scripts/install-deps.sh --tests  that and what the tests need (the test
#                                    frameworks, a PostgreSQL server, clang
#                                    and lld for the test tree and the fuzzer,
#                                    Chromium for the browser, tidy to check
#                                    the pages it shows, a virtual X server
#                                    for the windows, and axe-core from the
#                                    npm registry for the browser tests'
#                                    accessibility checks)
#
# The options combine: `--tests --check` fails when something the tests need
# is missing, and installs nothing.
set -euo pipefail

windows=1
tests=0
check=0
for option in "$@"; do
  case "$option" in
    --no-windows) windows=0 ;;
    --tests) tests=1 ;;
    --check) check=1 ;;
    *)
      echo "install-deps.sh: unknown option $option (--no-windows, --tests, --check)" >&2
      exit 2
      ;;
  esac
done

# g++ and make rather than build-essential: our scripts build on Ninja, and
# make serves CMake's default generator (a plain `cmake -S . -B build`, CI's
# release tree); neither needs dpkg-dev, whose Perl a fresh machine would
# otherwise fetch and unpack (15 packages, about 70 MB installed).
PACKAGES=(
  g++ make cmake ninja-build pkg-config ccache
  libsqlite3-dev sqlite3 libpq-dev libsodium-dev libssl-dev libboost-dev libboost-context-dev libcurl4-openssl-dev
  libacl1-dev acl
)
# Three in five of the packages a fresh machine installs come with it.
WINDOW_PACKAGES=(libwxgtk3.2-dev)
if [ "$windows" = 1 ]; then
  PACKAGES+=("${WINDOW_PACKAGES[@]}")
fi
if [ "$tests" = 1 ]; then
  PACKAGES+=(
    clang libclang-rt-14-dev lld postgresql postgresql-contrib
    libgtest-dev libgmock-dev libbenchmark-dev
    chromium-headless-shell chromium-driver python3-selenium
    xvfb libx11-dev tidy
  )
  # Node.js and npm install axe-core; Debian's npm brings Node.js along where
  # the machine has neither.
  command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)
fi

# The browser tests' npm packages, exactly as tests/browser/package-lock.json
# pins them, into tests/browser/node_modules where the tests look for them.
# A stamp (the lock file installed last) spares `npm ci`, which deletes and
# fetches the whole folder again, when nothing changed.
NODE_FOLDER="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
NODE_STAMP="$NODE_FOLDER/node_modules/.installed-lock.json"
node_packages_current() {
  cmp -s "$NODE_FOLDER/package-lock.json" "$NODE_STAMP"
}
install_node_packages() {
  [ "$tests" = 1 ] || return 0
  node_packages_current && return 0
  if [ "$check" = 1 ]; then
    echo "install-deps.sh: the browser tests' npm packages are missing or out of date" >&2
    return 1
  fi
  echo "Installing the browser tests' npm packages (npm ci in $NODE_FOLDER)"
  (cd "$NODE_FOLDER" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$NODE_FOLDER/package-lock.json" "$NODE_STAMP"
}

# One dpkg query for the whole list: it names each installed package once
# (unknown ones only on stderr, with a failing status).
declare -A installed=()
while read -r package status; do
  if [ "$status" = "install ok installed" ]; then
    installed[$package]=1
  fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for package in "${PACKAGES[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  install_node_packages
  exit 0
fi
[ "$check" = 0 ] || exit 1

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The test clusters are started by the tests themselves; the packaged one is not needed.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet postgresql 2>/dev/null; then
  $SUDO systemctl stop postgresql || true
fi

install_node_packages
