#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Usage: scripts/kurulum.sh [calis|test|fuzz|windows|windows-olcum]
#   calis: what building and running needs; test: also the test peers (Chromium and Node
#   for the window) and clang 16 with its sanitizer runtimes (the test build, which also
#   checks the locks); fuzz: clang 16 and libFuzzer; windows: the
#   mingw-w64 cross compiler, Wine and what building the libraries from Debian sources needs;
#   windows-olcum: that and Google Benchmark, whose version chooses the one built for Windows
set -euo pipefail
kip="${1:-calis}"
paketler=(build-essential cmake ninja-build pkg-config ccache
  libboost1.81-dev libssl-dev nlohmann-json3-dev libpcre2-dev libfmt-dev libzip-dev libsecret-1-dev libglib2.0-dev libpng-dev)
if [ "$kip" = fuzz ]; then
  paketler+=(clang-16 libclang-rt-16-dev)
fi
if [ "$kip" = windows ] || [ "$kip" = windows-olcum ]; then
  paketler+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 perl make dpkg-dev xz-utils bzip2
    zlib1g-dev libgtest-dev libgmock-dev)
fi
[ "$kip" != windows-olcum ] || paketler+=(libbenchmark-dev)
if [ "$kip" = test ]; then
  paketler+=(libgtest-dev libgmock-dev libbenchmark-dev clang clang-16 libclang-rt-16-dev python3-cryptography openssl curl sox espeak-ng sip-tester coturn dnsmasq-base zbar-tools librsvg2-bin zip
    chromium iproute2 desktop-file-utils gnome-keyring dbus-daemon)
  # The window's browser tests run on Node; Debian's node only when none is installed.
  command -v node >/dev/null || paketler+=(nodejs npm)
fi
eksik=()
for p in "${paketler[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || eksik+=("$p")
done
if [ ${#eksik[@]} -gt 0 ]; then
  echo "kuruluyor: ${eksik[*]}"
  sudo_=""; [ "$(id -u)" -eq 0 ] || sudo_=sudo
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends "${eksik[@]}"
fi
