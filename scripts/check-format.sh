#!/usr/bin/env bash
# Fails when a C++ source in the tree differs from .clang-format, naming the files and the command that mends them.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! out=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2>&1); then
  echo "Not formatted as .clang-format says (mend with clang-format -i):" >&2
  grep -oE '^[^ :]+\.(cpp|h)' <<<"$out" | sort -u | sed 's/^/  /' >&2
  exit 1
fi
