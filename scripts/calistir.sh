#!/usr/bin/env bash
# Installs what is missing, builds the exchange and runs it with its default data folder.
# Extra arguments go to the program (for example: -veri /tmp/deneme -pencere=false).
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache hits across clones of the repository (CI builds in a fresh folder each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
bash scripts/kurulum.sh calis
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_TESTLER=OFF >/dev/null
cmake --build build --target vemtar-santral
exec build/vemtar-santral "$@"
