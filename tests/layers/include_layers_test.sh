#!/usr/bin/env bash
# The layer rule of the whole tree: a folder includes only itself and the
# folders below it, in this order (folders on one line are side by side and
# include none of each other):
#
#   platform < shared < db < service < web admin < tools
#
# Inside tools the same rule holds between its folders: the libraries the
# desktop programs share come first, side by side, then the programs, which
# include none of each other:
#
#   installation desktop < import setup uninstall servicemanager
#
# Inside service the same rule holds between the folders of its libraries,
# and the program's own files at the top of service use them all:
#
#   core stats < selection scheduler < host < service itself
#
# A program's main() belongs above every layer it wires together. Tests and
# their support (*_test.cc, *test_support*, testing/, tests/, bench/) may
# include what they test, so they are left out. Prints every include that
# breaks the rule; fails on any.
#
#   include_layers_test.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: include_layers_test.sh <source folder>}"

layers=(platform shared db service web admin tools)
for layer in "${layers[@]}"; do
  [ -d "$layer" ] || { echo "no folder $layer: is $PWD the source folder?" >&2; exit 2; }
done

# Every quoted include of our sources as "file:included"; the ranks decide.
grep -rE --include='*.h' --include='*.cc' -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' \
  "${layers[@]}" |
  grep -vE '^[^:]*(_test\.cc|test_support[^:]*|/testing/[^:]*|/testdata/[^:]*):' |
  awk -F: '
    # The rank of a path inside service: that of its folder, the top for a file of
    # service itself, -1 for a folder not ranked here.
    function serviceFolderRank(path,    parts) {
      if (split(path, parts, "/") == 2) return 3
      return (parts[2] in serviceRank) ? serviceRank[parts[2]] : -1
    }
    BEGIN {
      rank["platform"] = 0; rank["shared"] = 1; rank["db"] = 2; rank["service"] = 3
      rank["web"] = 4; rank["admin"] = 4; rank["tools"] = 5
      rank["tests"] = 99; rank["bench"] = 99
      toolRank["installation"] = 0; toolRank["desktop"] = 0
      toolRank["import"] = 1; toolRank["setup"] = 1; toolRank["uninstall"] = 1; toolRank["servicemanager"] = 1
      serviceRank["core"] = 0; serviceRank["stats"] = 0
      serviceRank["selection"] = 1; serviceRank["scheduler"] = 1
      serviceRank["host"] = 2
      status = 0
    }
    {
      file = $1
      included = $2; sub(/^[^"]*"/, "", included); sub(/"$/, "", included)
      split(file, f, "/"); split(included, i, "/")
      own = f[1]; other = i[1]
      # Includes without a folder, and folders that are no layer of ours
      # (third-party paths), are not ruled.
      if (index(included, "/") == 0 || !(other in rank)) next
      if (other == own) {
        # Within tools, between its folders.
        if (own == "tools") {
          if (!(f[2] in toolRank) || !(i[2] in toolRank) || f[2] == i[2]) next
          if (toolRank[i[2]] >= toolRank[f[2]]) {
            print file " includes " included " (a tools folder not below its own)"
            status = 1
          }
        }
        # Within service, between its folders; a file at its top (the
        # program) stands above them all.
        if (own == "service") {
          fileRank = serviceFolderRank(file); includedRank = serviceFolderRank(included)
          if (fileRank < 0 || includedRank < 0) {
            print file " includes " included " (a service folder with no rank here)"
            status = 1
          } else if (f[2] != i[2] && includedRank >= fileRank) {
            print file " includes " included " (a service folder not below its own)"
            status = 1
          }
        }
        next
      }
      if (rank[other] >= rank[own]) {
        print file " includes " included " (a layer not below its own)"
        status = 1
      }
    }
    END { exit status }'
