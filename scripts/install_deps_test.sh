#!/usr/bin/env bash
# scripts/install-deps.sh against a machine where dpkg says which packages
# are missing and apt-get and npm only record that they were called: which
# options combine into what is checked, that --check never installs, and
# that the browser tests' npm packages are installed only when their lock
# file changed. The script runs from a copy in a folder of its own, so the
# source tree's tests/browser/node_modules is never touched.
#
#   install_deps_test.sh SOURCE_DIR
set -euo pipefail
source="${1:?usage: install_deps_test.sh <source folder>}"
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
tree="$fake/tree"
mkdir -p "$tree/scripts" "$tree/tests/browser"
cp "$source/scripts/install-deps.sh" "$tree/scripts/"
cp "$source/tests/browser/package.json" "$source/tests/browser/package-lock.json" "$tree/tests/browser/"
script="$tree/scripts/install-deps.sh"

# dpkg-query names every package asked for as installed but those in
# $MISSING; apt-get, sudo and systemctl record their calls, and so does
# npm, which makes the folder `npm ci` fills.
cat >"$fake/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
for package in "$@"; do
  case "$package" in -*) continue ;; esac
  case " $MISSING " in *" $package "*) ;; *) echo "$package install ok installed" ;; esac
done
FAKE
for program in apt-get sudo systemctl; do
  printf '#!/usr/bin/env bash\necho "%s $*" >>"%s/calls"\n' "$program" "$fake" >"$fake/$program"
done
printf '#!/usr/bin/env bash\necho "npm $*" >>"%s/calls"\nmkdir -p node_modules\n' "$fake" >"$fake/npm"
chmod +x "$fake"/*

failures=0
# options, missing package, expected status, whether apt-get must run,
# whether npm ci must run (no when not given)
check() {
  local options=$1 missing=$2 expected=$3 installs=$4 npm_installs=${5:-no} status=0
  rm -f "$fake/calls"
  # shellcheck disable=SC2086 # the options are words
  PATH="$fake:$PATH" MISSING="$missing" "$script" $options >/dev/null 2>&1 || status=$?
  local installed=no npm_installed=no
  grep -q "apt-get install" "$fake/calls" 2>/dev/null && installed=yes
  grep -q "npm ci" "$fake/calls" 2>/dev/null && npm_installed=yes
  if [ "$status" != "$expected" ] || [ "$installed" != "$installs" ] || [ "$npm_installed" != "$npm_installs" ]; then
    echo "install-deps.sh $options with $missing missing: status $status (want $expected)," \
      "installed: $installed (want $installs), npm ci: $npm_installed (want $npm_installs)"
    failures=1
  fi
}

# The npm packages: missing at first, installed once, then left alone
# until the lock file changes; a check only says that they are missing.
check "--tests --check" "" 1 no
check "" "" 0 no
check "--tests" "" 0 no yes
check "--tests" "" 0 no no
check "--tests --check" "" 0 no
echo " " >>"$tree/tests/browser/package-lock.json"
check "--tests --check" "" 1 no
check "--tests" "clang" 0 yes yes

check "--check" "" 0 no
check "--check" "cmake" 1 no
check "--check" "clang" 0 no            # a test tool is no concern of a plain check
check "--tests --check" "clang" 1 no
check "--check --tests" "clang" 1 no
check "--no-windows --check" "libwxgtk3.2-dev" 0 no
check "--tests --no-windows --check" "libwxgtk3.2-dev" 0 no
check "--check" "libwxgtk3.2-dev" 1 no
check "--tests" "clang" 0 yes
check "" "clang" 0 no
check "--tests --bogus" "" 2 no
exit "$failures"
