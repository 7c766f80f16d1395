#!/usr/bin/env bash
# tor-bootstrap.sh - how long the app's in-process tor takes from startTor to 100 %.
#
# Usage: bench/tor-bootstrap.sh [BUILD_DIR] [RUNS]     (defaults: build/release, 5)
#
# Builds the benchmark program, brings up the private test network (tools/testnet, inside a
# network namespace that has only a loopback interface), then starts RUNS fresh app tors one
# after the other, each in a process of its own with an empty data directory, and reports each
# time and their mean, median, minimum and maximum.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-5}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "tor-bootstrap: RUNS must be a positive number" >&2; exit 2; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
out="$build/bench/tor-bootstrap"
mkdir -p "$out"
cmake --build "$build" --target tavrin_tor_bootstrap_bench >"$out/build.log" 2>&1 ||
  { cat "$out/build.log" >&2; exit 1; }
bench="$build/src/tor/tavrin_tor_bootstrap_bench"

# The command run on the ready network: one process per measured start.
measure='for i in $(seq "$RUNS"); do "$BENCH" "$i" || echo "startTor to 100 %: failed"; done'
RUNS=$runs BENCH=$bench "$root/tools/testnet/testnet.sh" --netns --force --key-cache "$out/keys" \
  "$out/net" -- bash -c "$measure" 2>"$out/testnet.log" | grep '^startTor to 100 %' | tee "$out/times.txt"

awk '/s$/ { t[n++] = $(NF-1) } END {
  if (n == 0) { print "tor-bootstrap: no run reached 100 %"; exit 1 }
  for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (t[j] < t[i]) { x = t[i]; t[i] = t[j]; t[j] = x }
  for (i = 0; i < n; i++) s += t[i]
  m = (n % 2) ? t[int(n / 2)] : (t[n / 2 - 1] + t[n / 2]) / 2
  printf "startTor to 100 %% over %d runs: mean %.2f s, median %.2f s, min %.2f s, max %.2f s\n", n, s / n, m, t[0], t[n - 1]
}' "$out/times.txt"
