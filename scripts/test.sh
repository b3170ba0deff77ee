#!/usr/bin/env bash
# The whole test suite, as CI runs it: installs what it needs, checks the
# format of the C and C++ sources and the shell scripts, refuses includes
# that climb out of their folder in src/, builds the dev
# preset (warnings are errors), parses the page's listener script and runs
# every test; the unit tests and the
# integration tests that drive the tunnels (svpn, application tunnel,
# resources) again under ASan and UBSan; the tunnel and svpn tests under
# ThreadSanitizer; every fuzz target (libraries instrumented) for a bounded
# time on its kept corpus; the Debian package built, linted, unpacked and
# run; and the short stress run when bench/stress/run.sh is there.
#
# The five lanes that share no build (dev, asan, tsan, fuzz, package) run at
# the same time, each with its own log, printed when it ends; the tests that
# use the svpn daemon's fixed port each have a network of their own, so
# nothing else on the machine (another checkout, a demo) disturbs them.
# Prints the time and exit status of each stage at the end, then the tests
# that skipped themselves and what failed in each lane that failed, by that
# lane's own markers (proved on planted logs first). The suite is the
# reaper of what its stages leave behind, and its last stage fails, naming
# them, when any process a stage started outlives it.
#
#   TESSAL_JOBS           builds' jobs and tests at once (default: all cores)
#   TESSAL_FUZZ_SECONDS   seconds per fuzz target (default 10)
#   TESSAL_STRESS_COUNT   stress loops (default 3)
set -euo pipefail

# Runs again as a child subreaper (prctl PR_SET_CHILD_SUBREAPER, kept across
# exec): a process whose parent ends, daemons that detach included, is
# handed to this script instead of init, so the last stage finds it.
if [ "${TESSAL_SUITE_REAPER:-}" != "$$" ]; then
  command -v python3 >/dev/null 2>&1 || "$(dirname "$0")/install-deps.sh"
  exec python3 -c '
import ctypes, os, sys
if ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) != 0:
    sys.exit("test: cannot become the reaper of the stages: " + os.strerror(ctypes.get_errno()))
os.environ["TESSAL_SUITE_REAPER"] = str(os.getpid())
os.execvp("bash", ["bash"] + sys.argv[1:])' "$0" "$@"
fi
cd "$(dirname "$0")/.."

export QTWEBENGINE_DISABLE_SANDBOX=1
jobs=${TESSAL_JOBS:-$(nproc)}
export TESSAL_JOBS=$jobs
fuzz_seconds=${TESSAL_FUZZ_SECONDS:-10}
stress_count=${TESSAL_STRESS_COUNT:-3}
# Builds that run side by side start no job while the machine is busier
# than TESSAL_JOBS allows.
build_limits=(-j "$jobs" -- -l "$jobs")
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
start_time=$SECONDS

lanes=()
# Each stage appends "<name>|<seconds>|<status>" to $logs/stages, so that the
# lanes running at once report into one table.
current_stage=""
current_start=0
# This script's own stages are copied into $logs/main.log as they print, so
# that what failed in one is repeated at the end as a lane's is; but the last,
# which must find no process of this script's running (tee would be one).
stage() {
  current_stage=$1
  shift
  echo "==== $current_stage"
  current_start=$SECONDS
  if [ "$BASHPID" = "$$" ] && [ "$1" != leftover_check ]; then
    echo "==== $current_stage" >>"$logs/main.log"
    "$@" 2>&1 | tee -a "$logs/main.log"
  else
    "$@"
  fi
  echo "$current_stage|$((SECONDS - current_start))|0" >>"$logs/stages"
  current_stage=""
}
failed_stage() {
  local status=${1:-$?}
  if [ -n "$current_stage" ]; then
    echo "$current_stage|$((SECONDS - current_start))|$status" >>"$logs/stages"
    [ "$BASHPID" != "$$" ] || failed_logs+=("$logs/main.log")
  fi
}
report() {
  local status=$?
  failed_stage "$status"
  current_stage=""
  # Lanes already started end and are shown, whatever stopped this script;
  # what they left running is named and ended.
  wait_lanes || status=1
  [ "$status" -eq 0 ] || leftover_check || true
  echo
  echo "==== stage times"
  local name seconds rc
  if [ -f "$logs/stages" ]; then
    while IFS='|' read -r name seconds rc; do
      printf '  %-34s %4d s  rc %d\n' "$name" "$seconds" "$rc"
      [ "$rc" -eq 0 ] || status=1
    done <"$logs/stages"
  fi
  printf '  %-34s %4d s\n' "total (wall)" "$((SECONDS - start_time))"
  # The lanes' logs above are long; what failed in them, and the tests that
  # skipped themselves, are repeated last, where a shortened copy of this
  # output still shows them.
  local log lines
  for log in "$logs"/*.log; do
    [ -f "$log" ] || continue
    lines=$(sed -n '/^The following tests did not run:/,/^$/p' "$log")
    if [ -n "$lines" ]; then
      echo "==== not run in ${log##*/}"
      awk 'NF { print "  " $0 }' <<<"$lines"
    fi
  done
  for log in "${failed_logs[@]}"; do
    lines=$(failure_lines "$log")
    if [ -n "$lines" ]; then
      echo "==== what failed in ${log##*/}"
      awk '{ print "  " $0 }' <<<"$lines"
    fi
  done
  [ "$status" -eq 0 ] || echo "==== FAILED (exit $status)"
  exit "$status"
}
trap report EXIT

# The sources held to .clang-format: every tracked C and C++ file but the fuzz
# corpora, which are data whatever their names.
format_paths=('*.cpp' '*.h' '*.c' ':!:*/corpus/*')
format_check() {
  local tool out status=0
  tool=$(command -v clang-format-14 || command -v clang-format) || {
    echo "format: no clang-format (scripts/install-deps.sh installs it)" >&2
    return 1
  }
  if ! out=$(git ls-files -z -- "${format_paths[@]}" | xargs -0 "$tool" --dry-run -Werror --ferror-limit=1 2>&1); then
    # One line per file; the whole output when it is not about the format.
    grep -o '^[^:]*:[0-9]*:[0-9]*: error: code should be clang-formatted' <<<"$out" | cut -d: -f1 | sort -u |
      sed 's/^/format: not formatted: /' | grep . || printf '%s\n' "$out"
    echo "format: fix with: git ls-files -z -- ${format_paths[*]@Q} | xargs -0 $tool -i"
    status=1
  fi
  # clang-format accepts both forms of a nested namespace; the tree opens them
  # one per line.
  if git grep -nE '^namespace [[:alnum:]_]+::[[:alnum:]_:]+ \{' -- "${format_paths[@]}"; then
    echo "format: open nested namespaces one per line: namespace a {, then namespace b {"
    status=1
  fi
  return "$status"
}
# An include that climbs out of its folder ("../dialogs/X.h") passes by the
# floors' include roots, which hold only a floor's own folders and those below
# it: no source under src/ may write one. The check is first run on a planted
# include, which it must refuse.
parent_include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*/)?[.][.]/'
parent_includes() { grep -nHE "$parent_include_pattern" "$@"; }
include_check() {
  local planted sources=()
  planted=$(mktemp /tmp/tessal-include-check.XXXXXX.h)
  printf '#include "foundation/IUErrorLog.h"\n  # include "../dialogs/MessageBox.h"\n' >"$planted"
  if ! parent_includes "$planted" >/dev/null; then
    rm -f "$planted"
    echo "includes: the check let a planted parent-relative include through" >&2
    return 1
  fi
  rm -f "$planted"
  mapfile -d '' sources < <(git ls-files -z -- src)
  if parent_includes "${sources[@]}"; then
    echo "includes: write includes as \"<floor>/<File>.h\", never through \"..\"" >&2
    return 1
  fi
}
# What failed in a lane's log (or in main.log, this script's own stages), by
# the lanes' own markers: ctest's list of failed tests and the place of each
# failed assertion (a gtest's "file:line: Failure", a Qt Test's "FAIL!" and
# the "Loc:" that follows it), a build's failed step and the compiler's or linker's
# error, a sanitizer's or libFuzzer's report and the fuzz table's failed
# rows, the stress summary with its failed loops and what was left, and the
# error lines the suite's scripts write ("<script>: ..."). A lane, like this
# script, stops at its first failure, so only the log's last stage is read;
# when no marker matches, that stage's last lines stand in.
failure_lines() {
  awk '
    function keep(line) { kept[++n] = substr(line, 1, 400) }
    /^==== / { n = 0; split("", kept); tail = 0; listing = 0; located = 0; next }
    { last[++tail] = $0 }
    listing && /^[[:space:]]+[0-9]+ - / { keep($0); next }
    { listing = 0 }
    /^The following tests FAILED:$/ { keep($0); listing = 1; next }
    /^FAIL!  : / { keep($0); located = 1; next }
    located && /^   Loc: \[/ { keep($0); located = 0; next }
    /^[^[:space:]]/ { located = 0 }
    /^[^[:space:]]+:[0-9]+: Failure$/ || /^FAILED: / || /: (fatal )?error: / || /undefined reference to/ ||
      /^CMake Error/ || /^==[0-9]+== ?ERROR: / || /^SUMMARY: / || /deadly signal/ || /^fuzz_[[:alnum:]_]+ +FAILED/ ||
      /^stress: [0-9]+ loops/ || /^  loop [0-9]+: / || /^  left( behind)?: / ||
      /^(road|fuzz|package|leftovers|test|tessal_private_network|format|includes|what failed|page script|doc examples): / { keep($0) }
    END {
      if (n == 0) for (i = (tail > 15 ? tail - 14 : 1); i <= tail; i++) keep(last[i])
      for (i = (n > 40 ? n - 39 : 1); i <= n; i++) print kept[i]
    }' "$1"
}
# The markers are first tried on planted logs: each must give its failure
# line, and none the lines of passing tests whose names hold "Failure", nor
# the place of a passing Qt Test's warning.
failure_marker_check() {
  local planted out status=0 expected
  planted=$(mktemp -d /tmp/tessal-failure-markers.XXXXXX)
  printf '%s\n' '==== dev tests' \
    '  7/300 Test   #7: svpn.SvpnWorker.ReportsFailureOfTheDaemon ...   Passed    0.10 sec' \
    '/src/tests/integration/e2e/e2e_test.cpp:1012: Failure' \
    'QWARN  : TrustPromptTest::namesTheIssuer() QFont::setPointSize: Point size <= 0 (0)' \
    '   Loc: [/src/tests/unit/session/tst_trust_prompt.cpp(40)]' 'PASS   : TrustPromptTest::namesTheIssuer()' \
    '  8/300 Test   #8: session.tst_trust_prompt.namesTheIssuer ...   Passed    0.20 sec' \
    'FAIL!  : TrustPromptTest::showsTheDigest() Compared values are not the same' \
    '   Actual   (digest->text()): ""' '   Expected (expected)       : "AB:CD"' \
    '   Loc: [/src/tests/unit/session/tst_trust_prompt.cpp(88)]' \
    'Totals: 2 passed, 1 failed, 0 skipped, 0 blacklisted, 12ms' \
    ' 12/300 Test  #12: session.tst_trust_prompt.showsTheDigest ...***Failed    0.31 sec' \
    'The following tests FAILED:' $'\t 13 - e2e.PageFailureIsShown (Failed)' 'Errors while running CTest' \
    >"$planted/ctest.log"
  printf '%s\n' '==== dev tests' \
    '  9/300 Test   #9: shell.StartFailureIsLogged ...   Passed    0.20 sec' \
    '==== stress (3 loops)' 'stress: 3 loops: 2 ended with 0 after a connected tunnel, 1 failed' \
    '  loop 3: never connected, exit -9' >"$planted/stress.log"
  printf '%s\n' '==== fuzz (10 s per target)' 'fuzz_ip_parse            ok   406' \
    '==4711== ERROR: libFuzzer: deadly signal' 'fuzz_http_reply          FAILED   1607' >"$planted/fuzz.log"
  for expected in ctest.log:$'\t 13 - e2e.PageFailureIsShown (Failed)' \
    ctest.log:'FAIL!  : TrustPromptTest::showsTheDigest() Compared values are not the same' \
    ctest.log:'   Loc: [/src/tests/unit/session/tst_trust_prompt.cpp(88)]' \
    stress.log:'  loop 3: never connected, exit -9' fuzz.log:'fuzz_http_reply          FAILED   1607'; do
    out=$(failure_lines "$planted/${expected%%:*}")
    if ! grep -qxF -- "${expected#*:}" <<<"$out" || grep -qE 'Passed|PASS|\(40\)' <<<"$out"; then
      echo "what failed: the markers missed '${expected#*:}' in a planted ${expected%%:*}, or took a passing test:" >&2
      printf '%s\n' "$out" >&2
      status=1
    fi
  done
  rm -rf "$planted"
  return "$status"
}
# The page's listener script is JavaScript the window runs in every document
# of the server's page: it must at least parse. The check must refuse a
# planted script that does not.
page_script_check() {
  local planted status=0
  planted=$(mktemp /tmp/tessal-page-script.XXXXXX.js)
  printf 'function broken( {\n' >"$planted"
  if node --check "$planted" 2>/dev/null; then
    echo "page script: node --check let a planted syntax error through" >&2
    status=1
  fi
  rm -f "$planted"
  [ "$status" -eq 0 ] && node --check resources/scripts/page_listener.js
}
# Every tracked shell script under scripts/, .ci/ and packaging/, by its name
# or its first line (maintainer scripts and .ci/run have no .sh).
shell_scripts() {
  local f
  git ls-files -z -- scripts .ci packaging | while IFS= read -r -d '' f; do
    case $f in
      *.sh) printf '%s\0' "$f" ;;
      *) if head -n 1 "$f" | grep -qE '^#![[:space:]]*(/[^[:space:]]*/)?(env[[:space:]]+)?(ba|da|k)?sh([[:space:]]|$)'; then
           printf '%s\0' "$f"
         fi ;;
    esac
  done
}
shell_check() { shell_scripts | xargs -0 shellcheck; }

dev_build() { cmake --preset dev && cmake --build --preset dev "${build_limits[@]}"; }
dev_tests() { ctest --preset dev -j "$jobs"; }
asan_build() {
  cmake --preset asan >/dev/null
  cmake --build --preset asan --target unit_tests test_apptunnel svpn_integration_test \
    resources_integration_test "${build_limits[@]}"
}
asan_tests() { ctest --preset asan -j "$jobs"; }
tsan_build() {
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan --target test_tunnel test_apptunnel svpn_integration_test "${build_limits[@]}"
}
tsan_tests() { ctest --preset tsan -j "$jobs"; }
fuzz() { scripts/fuzz.sh --time "$fuzz_seconds" --jobs "$jobs"; }
package() { packaging/check-package.sh "$PWD/build/dev/test-bin"; }
stress() {
  if [ -x bench/stress/run.sh ]; then
    bench/stress/run.sh "$stress_count"
  else
    echo "stress: bench/stress/run.sh not there, skipped"
  fi
}

# A lane runs its stages one after the other, into its own log, and stops at
# its first failure; the other lanes go on.
lane() {
  local name=$1
  shift
  (
    trap failed_stage EXIT
    set -e
    while [ $# -gt 0 ]; do
      stage "$1" "$2"
      shift 2
    done
  ) >"$logs/$name.log" 2>&1
}
start_lane() {
  lane "$@" &
  lanes+=("$1:$!")
}
failed_logs=()
wait_lanes() {
  local entry status=0
  for entry in "${lanes[@]}"; do
    if ! wait "${entry#*:}"; then
      status=1
      failed_logs+=("$logs/${entry%%:*}.log")
    fi
    echo "==== lane ${entry%%:*} (log: $logs/${entry%%:*}.log)"
    cat "$logs/${entry%%:*}.log"
  done
  lanes=()
  return "$status"
}

# Every process below this script but the listing itself (this function's
# shell and all below it: in a trap bash forks once more before ps): what the
# stages started and left running.
processes_left() {
  local listing
  listing=$(ps -e -o pid=,ppid=,stat=,args=)
  awk -v root=$$ -v self="$BASHPID" '
    { parent[$1] = $2; state[$1] = $3; line[$1] = $0 }
    END {
      for (pid in line) {
        if (pid == self || state[pid] ~ /^Z/) continue
        for (up = parent[pid]; up != "" && up != root && up != self && up > 1; up = parent[up]) {}
        if (up == root) print line[pid]
      }
    }' <<<"$listing"
}
# Fails on, names and ends (a term, then a kill) what is left, so that a
# failed run leaves nothing either. One told to end just before (a bus
# daemon whose launcher ended) has five seconds to go.
leftover_check() {
  local leftovers pids=()
  for _ in $(seq 50); do
    leftovers=$(processes_left)
    [ -n "$leftovers" ] || return 0
    sleep 0.1
  done
  echo "leftovers: still running after every stage ended (pid, parent, state, command):" >&2
  awk '{ print "  " $0 }' <<<"$leftovers" >&2
  mapfile -t pids < <(awk '{ print $1 }' <<<"$leftovers")
  kill -TERM "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "${pids[@]}" 2>/dev/null || return 1
    sleep 0.1
  done
  kill -KILL "${pids[@]}" 2>/dev/null || true
  return 1
}

stage "install dependencies" scripts/install-deps.sh
# A compiler cache, where there is one, for the builds below that are not of
# the development presets (the fuzz targets, the package); the presets'
# trees choose it themselves (CMakeLists.txt), as a build by hand does, so
# that the suite rebuilds nothing a build by hand made. A tree keeps the
# launcher of its first configuration, so it is looked for once the
# installation has brought it. The cache keys absolute paths: with the
# checkout as its base folder, and the build folder left out of the key, a
# second checkout of the same tree (a clone beside CI's) compiles from it too.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
stage "format (clang-format)" format_check
stage "includes (no parent-relative path)" include_check
stage "shell scripts (shellcheck)" shell_check
stage "what-failed markers (planted logs)" failure_marker_check
stage "page script (node --check)" page_script_check
start_lane asan "asan build" asan_build "asan unit and tunnel tests" asan_tests
start_lane tsan "tsan build" tsan_build "tsan tunnel and svpn tests" tsan_tests
start_lane fuzz "fuzz (${fuzz_seconds} s per target)" fuzz
stage "dev build" dev_build
stage "doc test examples" scripts/check-doc-examples.sh
start_lane package "Debian package" package
start_lane dev "dev tests" dev_tests "stress (${stress_count} loops)" stress
wait_lanes
stage "nothing left running" leftover_check
