#!/usr/bin/env bash
# The killed renderer under load: RUNS runs of
# e2e.KilledRendererBringsThePageBackOnceAMinute, PARALLEL at a time, the
# whole of each run pinned to CPUS with BUSY busy loops on the same CPUs.
# Each page that comes back must find its bridge; prints one line a run and
# the count of runs with and without it, and exits non-zero when any run
# failed.
#   bench/stress/renderer.sh [RUNS [PARALLEL [CPUS [BUSY]]]]   (32 8 0,1 2)
# Uses the dev build (TESSAL_BUILD_DIR to use another); each run has a
# network, processes, svpn folders and a session bus of its own. KEEP=1 keeps
# each run's output (<n>.out) in the folder named at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-32}
parallel=${2:-8}
cpus=${3:-0,1}
busy=${4:-2}
build=$(cd "${TESSAL_BUILD_DIR:-build/dev}" && pwd)
work=$(mktemp -d)
busy_pids=()
finish() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap finish EXIT

for ((i = 0; i < busy; i++)); do
  taskset -c "$cpus" sh -c 'while :; do :; done' &
  busy_pids+=($!)
done

# One run; its output in $work/<n>.out, its result in $work/<n>.rc.
run() {
  local n=$1
  mkdir -p "$work/$n/home" "$work/$n/runtime"
  set +e
  (cd "$build/tests/integration/e2e" &&
    HOME="$work/$n/home" XDG_RUNTIME_DIR="$work/$n/runtime" QT_QPA_PLATFORM=offscreen \
      QTWEBENGINE_DISABLE_SANDBOX=1 taskset -c "$cpus" \
      "$build/test-bin/tessal_private_network" dbus-run-session -- "$build/test-bin/e2e_test" \
      --gtest_filter=EndToEnd.KilledRendererBringsThePageBackOnceAMinute) >"$work/$n.out" 2>&1
  echo $? >"$work/$n.rc"
}

start=$SECONDS
for ((first = 1; first <= runs; first += parallel)); do
  pids=()
  for ((n = first; n < first + parallel && n <= runs; n++)); do
    run "$n" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
done

with=0
without=0
failed=0
for ((n = 1; n <= runs; n++)); do
  rc=$(cat "$work/$n.rc")
  # A page without its bridge is one the client loaded (its log, printed with
  # the failure, says so) that never reported "ready" to the server.
  ready=$(grep -o '/__page/ready").size() == [23]' "$work/$n.out" | head -1 | grep -o '[23]$' || true)
  loaded=$(grep -o '[0-9:]*, [0-9,]*vpn, 48, .*Successfilly loaded page http' "$work/$n.out" | sort -u | wc -l || true)
  if [ -n "$ready" ] && [ "$loaded" -ge "$ready" ]; then
    without=$((without + 1))
    echo "run $n: rc $rc, a page without its bridge"
  elif [ "$rc" = 0 ]; then
    with=$((with + 1))
    echo "run $n: passed"
  else
    echo "run $n: rc $rc"
  fi
  if [ "$rc" != 0 ]; then
    failed=$((failed + 1))
    grep -E '(Failure|error:|Expected|Which is|Value of)' "$work/$n.out" | head -8 | sed 's/^/    /' || true
  fi
done
echo "runs: $runs, $parallel at a time on CPUs $cpus beside $busy busy loops, $((SECONDS - start)) s"
echo "with the bridge: $with, without: $without, other failures: $((failed - without))"
[ -z "${KEEP:-}" ] || echo "output: $work"
[ "$failed" = 0 ]
