#!/usr/bin/env bash
# Runs the Windows build of the exchange (KVX_EXE) under Wine with the arguments given,
# for tests written against the Linux program. The folder after -veri, and SSL_CERT_FILE,
# become the same paths on Wine's Z: drive. `exec` keeps this process's id, so a signal
# sent to it reaches the program's own process.
set -euo pipefail
argumanlar=()
onceki=""
for a in "$@"; do
  if [ "$onceki" = "-veri" ]; then a="Z:${a//\//\\}"; fi
  argumanlar+=("$a")
  onceki="$a"
done
# A certificate file named for the Linux program is the same file on Z: for this one.
if [[ "${SSL_CERT_FILE:-}" == /* ]]; then export SSL_CERT_FILE="Z:${SSL_CERT_FILE//\//\\}"; fi
# Debian's wine64 package keeps its loader out of PATH.
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
exec "$wine64" "${KVX_EXE:?KVX_EXE: the Windows program}" "${argumanlar[@]}"
