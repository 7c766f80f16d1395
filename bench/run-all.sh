#!/usr/bin/env bash
# run-all.sh - every benchmark, in one network namespace that has only a loopback interface, and
# one table of their figures: figure, ours, peer, ratio (ours / peer), runs, spread.
#
# Usage: bench/run-all.sh [--testnet] [BUILD_DIR] [RUNS]   (defaults: build/release, 7 pairs)
#
# The paired benchmarks (HTTP stream against curl, web engine against plain Chromium, the download
# queue against curl) alternate the two sides run by run; their ratio is the median of the pairwise
# ratios and the spread is the interquartile range of those ratios. The download queue also gives
# its process's resident-set growth during its downloads. Benchmarks without a peer (the history
# store, typing into a text field) give their own time only; the address suggestions are timed
# against SQLite's LIKE over the same store (RUNS rounds of typing). With --testnet, the in-process
# tor's bootstrap on the private test network is timed too (bench/tor-bootstrap.sh), and a page of
# 30 sub-resources over that network is loaded by the app's whole path and by Chromium over the same
# tor, with the SOCKS connections each side opened. Builds outside the namespace, measures inside
# it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
testnet=0
if [ "${1:-}" = "--testnet" ]; then testnet=1; shift; fi
build=${1:-$root/build/release}
runs=${2:-7}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "run-all: RUNS must be a positive number" >&2; exit 2; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset release >/dev/null)
fi
out="$build/bench/run-all"
mkdir -p "$out"
cmake --build "$build" -j 6 --target http_stream_bench web_engine_bench tavrin_store_bench \
  tavrin_text_field_bench tavrin_ad_block_bench tavrin_suggestions_bench tavrin_sync_crypto_bench \
  tavrin_download_bench page_stream_bench media_relay_bench tavrin_mp3_extraction_bench \
  tavrin_movie_player_start_bench \
  >"$out/build.log" 2>&1 || { cat "$out/build.log" >&2; exit 1; }

# Inside the namespace: each benchmark's rows, "TABLE|figure|ours|peer|ratio|runs|spread".
measure='
set -u
"$BUILD/bench/http_stream_bench" "$RUNS" || echo "TABLE|http_stream_bench failed|-|-|-|0|-"
"$BUILD/bench/web_engine_bench" "$RUNS" || echo "TABLE|web_engine_bench failed|-|-|-|0|-"
"$BUILD/bench/tavrin_suggestions_bench" "$RUNS" || echo "TABLE|tavrin_suggestions_bench failed|-|-|-|0|-"
"$BUILD/bench/tavrin_download_bench" "$RUNS" || echo "TABLE|tavrin_download_bench failed|-|-|-|0|-"
"$BUILD/bench/page_stream_bench" "$RUNS" || echo "TABLE|page_stream_bench failed|-|-|-|0|-"
"$BUILD/bench/media_relay_bench" "$RUNS" || echo "TABLE|media_relay_bench failed|-|-|-|0|-"
"$BUILD/bench/tavrin_mp3_extraction_bench" || echo "TABLE|tavrin_mp3_extraction_bench failed|-|-|-|0|-"
"$BUILD/bench/tavrin_movie_player_start_bench" "$RUNS" || echo "TABLE|tavrin_movie_player_start_bench failed|-|-|-|0|-"
for bench in tavrin_store_bench tavrin_text_field_bench tavrin_ad_block_bench tavrin_sync_crypto_bench; do
  "$BUILD/bench/$bench" --benchmark_format=csv 2>/dev/null |
    awk -F, "/^\"BM_/ { gsub(/\"/, \"\", \$1); printf \"TABLE|%s|%.2f %s|-|-|%s|-\\n\", \$1, \$3, \$5, \$2 }" ||
    echo "TABLE|$bench failed|-|-|-|0|-"
done
'
BUILD=$build RUNS=$runs unshare --net bash -c 'ip link set lo up && exec bash -c "$0"' "$measure" \
  2>"$out/stderr.log" | tee "$out/output.txt" | grep '^TABLE|' >"$out/table.txt" || true

if [ "$testnet" = 1 ]; then
  if "$root/bench/tor-bootstrap.sh" "$build" "$runs" >"$out/tor-bootstrap.txt" 2>&1; then
    median=$(awk '/median/ { for (i = 1; i <= NF; i++) if ($i == "median") print $(i + 1) }' \
      "$out/tor-bootstrap.txt")
    echo "TABLE|in-process tor, startTor to 100 % (test network)|${median:-?} s|-|-|$runs|-" \
      >>"$out/table.txt"
  else
    echo "TABLE|tor bootstrap failed (see $out/tor-bootstrap.txt)|-|-|-|0|-" >>"$out/table.txt"
  fi
  cmake --build "$build" -j 6 --target tavrin_testnet_page_bench >>"$out/build.log" 2>&1 ||
    { cat "$out/build.log" >&2; exit 1; }
  if ! "$root/tools/testnet/testnet.sh" --netns --force --key-cache "$out/testnet-keys" \
      "$out/testnet-page" -- "$build/bench/tavrin_testnet_page_bench" "$runs" \
      >"$out/testnet-page.txt" 2>"$out/testnet-page.log"; then
    echo "TABLE|testnet page benchmark failed (see $out/testnet-page.log)|-|-|-|0|-" \
      >>"$out/table.txt"
  fi
  grep '^TABLE|' "$out/testnet-page.txt" >>"$out/table.txt" || true
fi

{
  echo "figure|ours|peer|ratio|runs|spread"
  sed 's/^TABLE|//' "$out/table.txt"
} | column -t -s '|'
