#!/usr/bin/env bash
# Cross-builds the benchmarks for Windows (scripts/windows.sh with KVX_WIN_OLCUM=1: Release,
# the benchmarks on, the tests off) and runs them under 64-bit Wine, headless, in a private
# Wine prefix inside the build folder. What building prints goes to standard error, so
# that standard output is the benchmarks' alone.
#
# Usage: scripts/windows_olcum.sh [benchmark arguments...]
#   e.g. scripts/windows_olcum.sh --benchmark_filter='SesOturum|HamGcm' --benchmark_repetitions=5
# Environment: KVX_WIN_YAPI, the build folder (default build-windows-olcum).
set -euo pipefail
cd "$(dirname "$0")/.."
export KVX_WIN_OLCUM=1 KVX_WIN_YAPI="${KVX_WIN_YAPI:-build-windows-olcum}"
yapi="$KVX_WIN_YAPI"
bash scripts/windows.sh olcum >&2
. scripts/wine_ortami.sh wine
exec "$wine64" "$yapi/olcum.exe" "$@"
