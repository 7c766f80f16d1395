#!/usr/bin/env bash
# make-test-bundle.sh - make an app bundle for `tavrin --bundle` whose torrc can only talk to a
# private Tor network, or to none.
#
# Usage: make-test-bundle.sh SOURCE_BUNDLE LINES_FILE DEST
#
#   SOURCE_BUNDLE  the build's bundle ("build/<preset>/Tavrin Browser.app")
#   LINES_FILE     torrc lines added to the bundle's torrc: the client lines of tools/testnet
#                  (TESTNET_TORRC), or a file holding "DisableNetwork 1"
#   DEST           the bundle to make; must be absent or empty
#
# The app installs the bundle's torrc into its home on a fresh install, and its one-time
# migrations copy it again, so a fresh home launched with this bundle runs every migration as a
# new user's does and still gets a torrc that reaches the test network only. DEST is the source
# bundle with its torrc replaced by the source's torrc plus LINES_FILE; the large GeoIP files are
# links to the source's. LINES_FILE must hold "TestingTorNetwork 1" or "DisableNetwork 1".
set -euo pipefail

die() { echo "make-test-bundle: error: $*" >&2; exit 2; }

[ $# -eq 3 ] || die "usage: make-test-bundle.sh SOURCE_BUNDLE LINES_FILE DEST"
source=$1 lines=$2 dest=$3

[ -d "$source" ] || die "no bundle at $source"
[ -r "$source/torrc" ] || die "cannot read the bundle's torrc $source/torrc"
[ -r "$lines" ] || die "cannot read the torrc lines $lines"
grep -Eq '^[[:space:]]*(TestingTorNetwork|DisableNetwork)[[:space:]]+1[[:space:]]*$' "$lines" ||
  die "$lines holds neither \"TestingTorNetwork 1\" nor \"DisableNetwork 1\": refusing a torrc that could reach the public network"
if [ -e "$dest" ] && [ -n "$(ls -A "$dest")" ]; then die "$dest is not empty: give a fresh directory"; fi

source=$(cd "$source" && pwd)
mkdir -p "$dest"
for item in "$source"/* "$source"/.[!.]*; do
  [ -e "$item" ] || continue
  name=$(basename "$item")
  case "$name" in
    torrc) ;;
    geoip|geoip6) ln -s "$item" "$dest/$name" ;;
    *) cp -R "$item" "$dest/$name" ;;
  esac
done
{ cat "$source/torrc"; printf '\n'; cat "$lines"; } >"$dest/torrc"
