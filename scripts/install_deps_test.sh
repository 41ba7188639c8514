#!/usr/bin/env bash
# scripts/install-deps.sh against a machine where dpkg says which packages
# are missing and apt-get only records that it was called: which options
# combine into what is checked, and that --check never installs.
#
#   install_deps_test.sh SOURCE_DIR
set -euo pipefail
script="${1:?usage: install_deps_test.sh <source folder>}/scripts/install-deps.sh"
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT

# dpkg-query names every package asked for as installed but those in
# $MISSING; apt-get, sudo and systemctl record their calls.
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
chmod +x "$fake"/*

failures=0
# options, missing package, expected status, whether apt-get must run
check() {
  local options=$1 missing=$2 expected=$3 installs=$4 status=0
  rm -f "$fake/calls"
  # shellcheck disable=SC2086 # the options are words
  PATH="$fake:$PATH" MISSING="$missing" "$script" $options >/dev/null 2>&1 || status=$?
  local installed=no
  grep -q "apt-get install" "$fake/calls" 2>/dev/null && installed=yes
  if [ "$status" != "$expected" ] || [ "$installed" != "$installs" ]; then
    echo "install-deps.sh $options with $missing missing: status $status (want $expected)," \
      "installed: $installed (want $installs)"
    failures=1
  fi
}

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
