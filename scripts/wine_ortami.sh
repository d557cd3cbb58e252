# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under 64-bit Wine: no display, no debug
# chatter, no offer to install Mono or Gecko, and a private prefix (folder $1
# of the build folder $yapi), made once. Leaves the loader in $wine64.
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
: "${yapi:?}"
# $yapi may be relative to the source folder or absolute.
WINEPREFIX="$(cd "$yapi" && pwd)/${1:-wine}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Wine ortamı hazırlanıyor: $WINEPREFIX" >&2
  "$wine64" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
fi
# Wine's null display driver: windows, the tray icon and dialogs are created and answer
# messages without any X server (with no display, the X11 driver cannot make them).
if ! grep -qs '^"Graphics"="null"' "$WINEPREFIX/user.reg"; then
  "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$wineserver" -w
fi
