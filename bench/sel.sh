#!/usr/bin/env bash
# Flood: while one call talks between two simulated phones, the exchange gets 2,000 idle
# TCP connections on the device port and 2,000 on the management port, 200 connections
# writing an unterminated first line of 500 KiB, 16 POSTs with 30 MiB bodies and no token
# from a foreign Host, and 100,000 random UDP datagrams on the device port. Prints the
# call's frames per second each way before, during and after the flood, whether a new
# phone pairs during it, the exchange's RSS before/peak/after and whether it is alive.
# Fails (exit 1) when the exchange dies, the new phone cannot pair, the call drops below
# 40 frames/s either way during the flood, or the peak RSS grows by more than 512 MiB.
# Usage: bench/sel.sh [flood seconds]   (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/ortak.sh
SEL="${1:-15}"
ulimit -n "$(ulimit -Hn)"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_TESTLER=OFF >/dev/null
cmake --build build --target vemtar-santral kvx-telefon >/dev/null
K=$(mktemp -d /tmp/kvx-sel-XXXXXX); trap 'rm -rf "$K"' EXIT
telefonlari_hazirla "$K" 2
python3 bench/sel.py --santral build/vemtar-santral --telefon build/kvx-telefon --klasor "$K" --sel "$SEL"
