#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of the project names its licence in one of its first three lines.
set -euo pipefail
root=${1:?usage: check_spdx.sh SOURCE_DIR}
cd "$root"
missing=0
while IFS= read -r -d '' f; do
  if ! head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later'; then
    echo "no licence line: $f"
    missing=1
  fi
done < <(find src tests bench fuzz scripts packaging .ci -type f \
           \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.asm' -o -name '*.sh' \
              -o -name '*.cmake' -o -name CMakeLists.txt -o -path '.ci/run' \) -print0 \
         ; find . -maxdepth 1 -type f \( -name '*.sh' -o -name CMakeLists.txt \) -print0)
exit "$missing"
