#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers
# Puts the licence and copyright lines at the top of every source file that
# has none yet: C++ files (.cpp, .h, .h.in) get // lines, CMake files and
# shell scripts # lines (after the #! line). Rerun it for files added later:
#   packaging/spdx-headers.sh        (from anywhere in the checkout)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
licence="SPDX-License-Identifier: GPL-3.0-or-later"
copyright="Copyright (C) 2026 The Ostwand developers"

changed=0
while IFS= read -r -d '' file; do
  head -n 5 "$file" | grep -q "SPDX-License-Identifier" && continue
  case "$file" in
    *.cpp|*.h|*.h.in) marker="//" ;;
    *) marker="#" ;;
  esac
  tmp=$(mktemp)
  if [ "$marker" = "#" ] && head -n 1 "$file" | grep -q '^#!'; then
    { head -n 1 "$file"; printf '%s %s\n%s %s\n' "$marker" "$licence" "$marker" "$copyright"; tail -n +2 "$file"; } > "$tmp"
  else
    { printf '%s %s\n%s %s\n\n' "$marker" "$licence" "$marker" "$copyright"; cat "$file"; } > "$tmp"
  fi
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
  changed=$((changed + 1))
done < <(git ls-files -z -- '*.cpp' '*.h' '*.h.in' '*.cmake' '*.sh' 'CMakeLists.txt' '*/CMakeLists.txt' '.ci/run' \
         ':!:tests/fuzz/corpus/*')
echo "$changed files given their licence lines"
