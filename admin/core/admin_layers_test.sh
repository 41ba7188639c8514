#!/usr/bin/env bash
# The layer rule of the administration's folders: each folder includes only
# itself and the folders below it, in this order (folders on one line are
# side by side and include none of each other):
#
#   core/base < core/request < core/rights < core/frame
#   < core/logins core/permissions core/wizard core/reload advertising
#   < core/extension site stats < admin itself
#
# Tests and their support are left out: they drive a group through the
# whole extension. Prints every include that breaks the rule; fails on any.
set -euo pipefail
admin=${1:?usage: admin_layers_test.sh <admin folder>}

rank() {
  case "$1" in
    core/base) echo 0 ;;
    core/request) echo 1 ;;
    core/rights) echo 2 ;;
    core/frame) echo 3 ;;
    core/logins | core/permissions | core/wizard | core/reload | advertising) echo 4 ;;
    core/extension | site | stats) echo 5 ;;
    .) echo 6 ;;
    *) echo "unknown folder $1" >&2; exit 2 ;;
  esac
}

status=0
cd "$admin"
while IFS= read -r file; do
  case "$file" in
    *_test.cc | *test_support* | ./core/testing/*) continue ;;
  esac
  folder=$(dirname "${file#./}")
  own=$(rank "$folder")
  while IFS= read -r included; do
    other=$(dirname "${included#admin/}")
    [ "$other" = "$folder" ] && continue
    if [ "$(rank "$other")" -ge "$own" ]; then
      echo "$file includes $included (a folder not below its own)"
      status=1
    fi
  done < <(sed -n 's/^#include "\(admin\/[^"]*\)"/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cc' | sort)
exit "$status"
