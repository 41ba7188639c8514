#!/bin/sh
# The first stage of the installation, run from the unpacked package:
# stages the payload as <root>/Temp, records Path and FolderName, and hands
# over to the setup program, which checks the settings, makes the uninstall
# entry when it begins, installs from the staging directory and deletes it.
# When the setup program installs nothing (its settings refused, its dialog
# left, no display), what this script wrote is removed again.
#
#   sudo ./setup.sh                    the settings dialog
#   sudo ./setup.sh --unattended ...   no questions (ombrel --help lists the options)
#
# The installation goes to $VELMORA_ROOT, /opt/quorvel/velmora when unset.
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
root="${VELMORA_ROOT:-/opt/quorvel/velmora}"
folder="Quorvel Tarnwick"
parameters='SOFTWARE\Quorvel\Velmora\Parameters'
product='SOFTWARE\Quorvel\Velmora'

case "$root" in
  /*) ;;
  *) echo "setup.sh: VELMORA_ROOT must be an absolute path" >&2; exit 1 ;;
esac

# The settings dialog needs a display: without one, say so before anything
# is installed or staged. A display of this machine answers on its socket;
# one of another machine is left to the setup program to try.
display_answers() {
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  case "${DISPLAY:-}" in
    "") return 1 ;;
    :*) number="${DISPLAY#:}"; [ -S "/tmp/.X11-unix/X${number%%.*}" ] ;;
    *) return 0 ;;
  esac
}
windowless=no
for arg in "$@"; do
  case "$arg" in
    --unattended) windowless=yes ;;
    # The options, from the package as it is: nothing to stage for them.
    -h|--help) exec "$here/payload/bin/ombrel" --help ;;
  esac
done
if [ "$windowless" = no ] && ! display_answers; then
  echo "setup.sh: no display found (DISPLAY is not set or its X server does not answer);" \
    "install without a window with setup.sh --unattended (ombrel --help lists its options)" >&2
  exit 1
fi

# The libraries the programs run on (Debian 12), installed when missing.
runtime="libsqlite3-0 libpq5 libsodium23 libssl3 libcurl4 libacl1 libwxgtk3.2-1 xdg-utils"
missing=""
for package in $runtime; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # shellcheck disable=SC2086 # one word per package
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

# A root that exists keeps its mode: the operator may have narrowed it.
root_made=no
if [ ! -d "$root" ]; then
  if ! mkdir -p "$root" 2>/dev/null; then
    echo "setup.sh: cannot create $root (run as root, or choose another VELMORA_ROOT)" >&2
    exit 1
  fi
  chmod 0755 "$root"
  root_made=yes
fi
if [ ! -w "$root" ] || { [ -e "$root/Temp" ] && [ ! -w "$root/Temp" ]; }; then
  echo "setup.sh: cannot write to $root (run as root, or choose another VELMORA_ROOT)" >&2
  exit 1
fi
export VELMORA_ROOT="$root"
reg="$here/payload/bin/velmora-reg"
# What was there before this run: an installation (or a staging) records
# Path; its settings stay whatever this run does.
had_path=no
"$reg" get HKLM "$parameters" Path >/dev/null 2>&1 && had_path=yes
had_product=no
"$reg" list HKLM "$product" >/dev/null 2>&1 && had_product=yes

# A staging directory left by an earlier, failed run is replaced whole.
rm -rf -- "$root/Temp"
cp -a "$here/payload" "$root/Temp"
"$reg" set HKLM "$parameters" Path string "$root"
"$reg" set HKLM "$parameters" FolderName string "$folder"

# Takes back what this run wrote, when the setup program installed nothing.
undo_staging() {
  rm -rf -- "$root/Temp"
  if [ "$had_product" = no ]; then
    "$reg" delete-key HKLM "$product" || true
  elif [ "$had_path" = no ]; then
    "$reg" delete HKLM "$parameters" Path || true
    "$reg" delete HKLM "$parameters" FolderName 2>/dev/null || true
  fi
  # Only a root this run made, and only when nothing else is in it.
  if [ "$root_made" = yes ]; then
    rm -f -- "$root/registry.lock"
    rmdir -- "$root" 2>/dev/null || true
  fi
}

# A command line tells the setup program that a first stage staged the
# payload: it then offers "Install". Its exit code tells what it did: 1
# nothing staged or no display, 2 settings refused or the dialog left
# without installing; then nothing was installed.
status=0
"$root/Temp/bin/ombrel" --staged "$@" || status=$?
case "$status" in
  1|2) undo_staging; exit "$status" ;;
esac

# Nothing starts the automatic services at boot on its own: where systemd
# runs, one unit starts them through velmora-sc, made once the setup program
# has installed (also with errors). It is listed in the record of what setup
# placed, so the uninstall program removes it again.
if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
  unit="/etc/systemd/system/velmora-boot.service"
  unit_root="$(printf '%s' "$root" | sed 's/%/%%/g')"
  cat > "$unit" <<UNIT
[Unit]
Description=Velmora automatic services
Wants=network-online.target
After=network-online.target

[Service]
Type=oneshot
RemainAfterExit=yes
Environment="VELMORA_ROOT=$unit_root"
ExecStart="$unit_root/bin/velmora-sc" start-auto

[Install]
WantedBy=multi-user.target
UNIT
  systemctl daemon-reload
  systemctl enable velmora-boot.service
  printf 'f %s\n' "$unit" >> "$root/install.manifest"
  chmod 0600 "$root/install.manifest"
fi
exit "$status"
