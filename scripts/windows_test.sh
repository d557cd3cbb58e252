#!/usr/bin/env bash
# Cross-builds the Windows test programs (scripts/windows.sh) and runs them under 64-bit
# Wine through ctest: headless, in a private Wine prefix inside the build folder, made once.
#
# Usage: scripts/windows_test.sh [ctest arguments...]
# Environment: KVX_WIN_HEDEFLER, the test programs to build (default: all of them);
#              KVX_WIN_YAPI, the build folder (default build-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
yapi="${KVX_WIN_YAPI:-build-windows}"
read -r -a hedefler <<<"${KVX_WIN_HEDEFLER:-kitaplik_testleri birim_testleri telefon_testleri butunleme_testleri}"
bash scripts/windows.sh "${hedefler[@]}"

wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
# No display, no debug chatter, and no offer to install Mono or Gecko.
export WINEPREFIX="$PWD/$yapi/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Wine ortamı hazırlanıyor: $WINEPREFIX"
  "$wine64" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
fi
# Wine's null display driver: windows, the tray icon and dialogs are created and answer
# messages without any X server (with no display and the X11 driver they cannot be made).
if ! grep -qs '^"Graphics"="null"' "$WINEPREFIX/user.reg"; then
  "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$wineserver" -w
fi

# Only the programs built above: the others would stand in ctest as <name>_NOT_BUILT.
disari=()
[ -z "${KVX_WIN_HEDEFLER:-}" ] || disari=(-E '_NOT_BUILT$')
ctest --test-dir "$yapi" --output-on-failure -j2 --timeout 300 "${disari[@]}" "$@"
