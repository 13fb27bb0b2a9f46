# Sourced by the scripts that run Windows programs: a private Wine prefix inside the work
# tree, no debug chatter, no display (console programs need none; windows use Wine's null
# graphics driver), and no offer to download Mono or Gecko.
QD_ROOT=${QD_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${QD_WINEPREFIX:-$QD_ROOT/build-wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
QD_WINE=$(command -v wine64 || true)
[ -n "$QD_WINE" ] || QD_WINE=/usr/lib/wine/wine64
QD_WINESERVER=$(command -v wineserver || true)
[ -n "$QD_WINESERVER" ] || QD_WINESERVER=/usr/lib/wine/wineserver

# Makes the prefix once; later calls find it ready.
qd_wine_prefix() {
  if [ -f "$WINEPREFIX/.qd-ready" ]; then
    return 0
  fi
  mkdir -p "$WINEPREFIX"
  "$QD_WINE" wineboot.exe --init >/dev/null 2>&1
  "$QD_WINE" reg.exe add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$QD_WINESERVER" -w
  touch "$WINEPREFIX/.qd-ready"
}
