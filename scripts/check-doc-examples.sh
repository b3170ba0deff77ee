#!/usr/bin/env bash
# The test commands that the docs show must work on today's tree: every
# "ctest --preset dev -R '<regex>'" and every label they pick by ("ctest
# --preset dev -L <label>", or `-L <label>` in the text) in docs/*.md and
# README.md picks at least one test, and every "cmake --build --preset dev
# --target <name>" names a target of the dev build. The check is first run on
# a planted page, each of whose examples it must refuse. Needs a configured
# dev build (build/dev).
#   scripts/check-doc-examples.sh [FILE.md...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -eq 0 ]; then
  set -- docs/*.md README.md
fi
targets=$(cmake --build --preset dev --target help 2>/dev/null | sed -n 's/^\([^: ]*\): .*/\1/p')
checked=0
picks() { ctest --preset dev -N "$@" | sed -n 's/^Total Tests: //p'; }
# Prints one line per example of FILE that does not work.
check_file() {
  local file=$1 regex label target
  while IFS= read -r regex; do
    checked=$((checked + 1))
    [ "$(picks -R "$regex")" -gt 0 ] || echo "$file: ctest --preset dev -R '$regex' picks no test"
  done < <(grep -oE "ctest --preset dev -R '[^']+'" "$file" | sed -E "s/.*-R '([^']+)'/\1/")
  while IFS= read -r label; do
    checked=$((checked + 1))
    [ "$(picks -L "$label")" -gt 0 ] || echo "$file: ctest --preset dev -L '$label' picks no test"
  done < <(grep -oE "(ctest --preset dev |\`)-L '?[^' \`]+" "$file" | sed -E "s/.*-L '?//")
  while IFS= read -r target; do
    checked=$((checked + 1))
    grep -qxF -- "$target" <<<"$targets" || echo "$file: cmake --build --preset dev --target $target: no such target"
  done < <(grep -oE "cmake --build --preset dev --target [A-Za-z0-9_.-]+" "$file" | awk '{print $NF}')
}

planted=$(mktemp /tmp/tessal-doc-examples.XXXXXX.md)
found=$(mktemp /tmp/tessal-doc-examples.XXXXXX.out)
trap 'rm -f "$planted" "$found"' EXIT
printf '%s\n' "    ctest --preset dev -R '^NoSuchSuite\.' --output-on-failure" \
  '    ctest --preset dev -L no_such_label' "or by label: \`-L no_such_other_label\`" \
  '    cmake --build --preset dev --target no_such_target' >"$planted"
check_file "$planted" >"$found"
if [ "$(wc -l <"$found")" -ne 4 ]; then
  echo "doc examples: the check did not refuse each of the four planted wrong examples:" >&2
  cat "$found" >&2
  exit 1
fi

checked=0
for file in "$@"; do check_file "$file"; done >"$found"
echo "doc examples: $checked checked"
if [ -s "$found" ]; then
  cat "$found"
  exit 1
fi
