#!/usr/bin/env bash
# Every test and benchmark that starts the client's executable gives it loopback service addresses
# (loopback::clientWithLoopbackSettings, tests/support/loopback_settings.h): without them the client
# uses its built-in addresses and the machine's resolver looks their names up. Lists each place in
# bench/ and tests/ that starts the client otherwise and fails if there is one.
#   scripts/check-loopback-settings.sh [FOLDER...]   (default: bench tests)
set -euo pipefail
cd "$(dirname "$0")/.."
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(bench tests)
status=0

# Names that CMake sets to the client's executable (e.g. KELVO_CLIENT="$<TARGET_FILE:kelvo-vpn>").
macros=$(grep -rhoE '[A-Za-z_][A-Za-z0-9_]*="\$<TARGET_FILE:kelvo-vpn>"' "${folders[@]}" \
  --include=CMakeLists.txt --include='*.cmake' | cut -d= -f1 | sort -u || true)

# C++ sources: the executable named by such a macro, by its file name or by a path to it in the build
# tree (bin/) or in an installed program folder (kelvo-vpn/).
names='"((bin|kelvo-vpn)/)?kelvo-vpn(\.exe)?"|"[^"]*/(bin|kelvo-vpn)/kelvo-vpn(\.exe)?"'
for macro in $macros; do
  names+="|\\b${macro}\\b"
done
while IFS= read -r file; do
  [ "$(basename "$file")" = loopback_settings.h ] && continue
  if ! grep -q 'clientWithLoopbackSettings(' "$file"; then
    grep -nE "$names" "$file" | sed "s|^|$file:|" >&2
    echo "$file starts the client without loopback settings (loopback::clientWithLoopbackSettings)" >&2
    status=1
  fi
done < <(grep -rlE "$names" "${folders[@]}" --include='*.cpp' --include='*.h' || true)

# CMake and shell: a command whose program is the client itself cannot be given its settings there.
command_pattern='(COMMAND|exec|^)[[:space:]]+("?\$<TARGET_FILE:kelvo-vpn>"?|[^[:space:]]*/kelvo-vpn([[:space:]]|"|\)|$))'
if grep -rnE "$command_pattern" "${folders[@]}" --include=CMakeLists.txt --include='*.cmake' --include='*.sh' >&2; then
  echo "the lines above start the client directly; start it from a program that gives it loopback settings" >&2
  status=1
fi

if [ "$status" -ne 0 ]; then
  echo "check-loopback-settings: a test or benchmark would let the client look up the service's real hosts" >&2
fi
exit "$status"
