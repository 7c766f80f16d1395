#!/usr/bin/env bash
# prepare-home.sh - make a fresh home (sandbox) for `tavrin` that can only talk to a private
# Tor network, or to none.
#
# Usage: prepare-home.sh HOME LINES_FILE
#
#   HOME        the sandbox to create; must be absent or empty
#   LINES_FILE  torrc lines added to the bundle's torrc: the client lines of tools/testnet
#               (TESTNET_TORRC), or a file holding "DisableNetwork 1"
#
# The app's launch installs the bundle's torrc, which is the public network's, whenever the home
# has none, and its one-time migrations "firstRun104" (a fresh copy of the bundle's torrc) and
# "firstRun107" (lines added to an older installation's torrc) rewrite it. So the home gets
# Library/Caches/torrc = the bundle's torrc + LINES_FILE, and user defaults that mark both
# migrations done. LINES_FILE must hold "TestingTorNetwork 1" or "DisableNetwork 1".
set -euo pipefail

die() { echo "prepare-home: error: $*" >&2; exit 2; }

[ $# -eq 2 ] || die "usage: prepare-home.sh HOME LINES_FILE"
home=$1 lines=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bundle_torrc=$root/resources/torrc
info_plist=$root/resources/Info.plist

[ -r "$lines" ] || die "cannot read the torrc lines $lines"
grep -Eq '^[[:space:]]*(TestingTorNetwork|DisableNetwork)[[:space:]]+1[[:space:]]*$' "$lines" ||
  die "$lines holds neither \"TestingTorNetwork 1\" nor \"DisableNetwork 1\": refusing a torrc that could reach the public network"
if [ -e "$home" ] && [ -n "$(ls -A "$home")" ]; then die "$home is not empty: give a fresh home"; fi
[ -r "$bundle_torrc" ] || die "cannot read the bundle's torrc $bundle_torrc"

# The bundle identifier names the user defaults file.
bundle_id=$(awk '/<key>CFBundleIdentifier<\/key>/ { getline; gsub(/.*<string>|<\/string>.*/, ""); print; exit }' "$info_plist")
[[ "$bundle_id" =~ ^[A-Za-z0-9.-]+$ ]] || die "no CFBundleIdentifier in $info_plist"

mkdir -p "$home/Documents" "$home/Library/Caches" "$home/Library/Preferences" "$home/tmp"
chmod 700 "$home"
{ cat "$bundle_torrc"; printf '\n'; cat "$lines"; } >"$home/Library/Caches/torrc"
cat >"$home/Library/Preferences/$bundle_id.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>firstRun104</key>
	<string>NO</string>
	<key>firstRun107</key>
	<string>NO</string>
</dict>
</plist>
PLIST
chmod 600 "$home/Library/Caches/torrc" "$home/Library/Preferences/$bundle_id.plist"
