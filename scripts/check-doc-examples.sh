#!/usr/bin/env bash
# The test commands that the docs show must work on today's tree: every
# "ctest --preset dev -R '<regex>'" in docs/*.md and README.md picks at least
# one test, and every "cmake --build --preset dev --target <name>" names a
# target of the dev build. Needs a configured dev build (build/dev).
#   scripts/check-doc-examples.sh [FILE.md...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -eq 0 ]; then
  set -- docs/*.md README.md
fi
targets=$(cmake --build --preset dev --target help 2>/dev/null | sed -n 's/^\([^: ]*\): .*/\1/p')
status=0
checked=0
for file in "$@"; do
  while IFS= read -r regex; do
    checked=$((checked + 1))
    count=$(ctest --preset dev -N -R "$regex" | sed -n 's/^Total Tests: //p')
    if [ "${count:-0}" -eq 0 ]; then
      echo "$file: ctest --preset dev -R '$regex' picks no test"
      status=1
    fi
  done < <(grep -oE "ctest --preset dev -R '[^']+'" "$file" | sed -E "s/.*-R '([^']+)'/\1/")
  while IFS= read -r target; do
    checked=$((checked + 1))
    if ! grep -qxF -- "$target" <<<"$targets"; then
      echo "$file: cmake --build --preset dev --target $target: no such target"
      status=1
    fi
  done < <(grep -oE "cmake --build --preset dev --target [A-Za-z0-9_.-]+" "$file" | awk '{print $NF}')
done
echo "doc examples: $checked checked"
exit "$status"
