# Sourced by the Windows stages and the picture script: finds Wine and makes
# throw-away Wine prefixes with no Mono, no Gecko and no messages from Wine.
#   wine_new_prefix DIR [persistent] [null-graphics]
# exports WINEPREFIX=DIR (ending the server of the prefix before it) and
# boots it. "persistent": one server for all its programs, so that each starts
# quickly (without, "wineserver -w" waits for every program to end).
# "null-graphics": Wine's null graphics driver, which carries dialogs and
# message boxes without an X server.
# wine_stop_prefix ends the current prefix's server.

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine" ] || { echo "wine64 not found (install the Windows stage's packages)" >&2; return 1; }
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

wine_stop_prefix() {
  if [ -n "${WINEPREFIX:-}" ]; then "$wineserver" -k >/dev/null 2>&1 || true; fi
}

wine_new_prefix() {
  local dir=$1 persistent= null_graphics= option
  shift
  for option in "$@"; do
    case $option in
      persistent) persistent=1 ;;
      null-graphics) null_graphics=1 ;;
      *) echo "wine_new_prefix: unknown option '$option'" >&2; return 1 ;;
    esac
  done
  wine_stop_prefix
  export WINEPREFIX=$dir
  mkdir -p "$dir"
  [ -z "$persistent" ] || "$wineserver" -p
  "$wine" wineboot --init >/dev/null 2>&1
  [ -n "$null_graphics" ] || return 0
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  # The desktop process that wineboot started took the old setting, so the
  # server starts afresh. With a persistent server, a second wineboot then
  # starts the prefix's services here: started by a later program instead,
  # they would hold that program's output pipe open (ctest would wait for
  # them until its time-out).
  "$wineserver" -k
  "$wineserver" -w
  [ -n "$persistent" ] || return 0
  "$wineserver" -p
  "$wine" wineboot >/dev/null 2>&1
}
