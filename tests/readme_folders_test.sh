#!/usr/bin/env bash
# The README's map of the source tree against the tree itself: its section
# "Where things live" names every folder of the top level and the folders
# inside the layers, and the layer order stands there as
# tests/layers/include_layers_test.sh checks it. Its build commands give
# make's -j a number: a bare -j starts as many jobs as there are files.
# Prints what is missing; fails on any.
#
#   readme_folders_test.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: readme_folders_test.sh <source folder>}"

status=0
# The section that holds the map.
map=$(awk '/^## / { inside = $0 == "## Where things live" } inside { print }' README.md)
if [ -z "$map" ]; then
  echo "README.md has no section \"Where things live\""
  exit 1
fi

# Folders as git or a checkout has them: no build trees, machine roots,
# installed packages of the browser tests, caches or test data.
folders() {
  find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name 'build*' ! -name run -printf '%f\n'
  for layer in platform shared db service web admin admin/core tools templates tests; do
    find "$layer" -mindepth 1 -maxdepth 1 -type d ! -name testdata ! -name node_modules ! -name '__pycache__' \
      ! -name '.*' -printf "$layer/%f\n"
  done
}
while IFS= read -r folder; do
  if ! grep -qF "\`${folder##*/}/\`" <<<"$map"; then
    echo "the README's folder map does not name $folder"
    status=1
  fi
done < <(folders | sort)

order=$(grep -m1 -E '^#\s+platform < ' tests/layers/include_layers_test.sh | sed -E 's/^#\s+//')
if ! grep -qxF "$order" README.md; then
  echo "the README does not give the layer order: $order"
  status=1
fi

if grep -nE 'cmake --build [^ `]+ -j([^0-9"$]|$)' README.md; then
  echo "a build command of the README gives -j no number"
  status=1
fi
exit $status
