# Shared by tools/test, tools/demo and tools/bench: packages, build, and one Wine session.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KORVEL_BUILD_DIR:-$root/build}
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export XDG_DATA_HOME=$build/xdg/data XDG_CONFIG_HOME=$build/xdg/config XDG_CACHE_HOME=$build/xdg/cache
jobs=${KORVEL_JOBS:-$(nproc)}

log() { printf '%s\n' "$*" >&2; }

# Installs what a fresh Debian machine lacks; a no-op when everything is there.
ensure_packages() {
  local want=() pkg
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || want+=(g++-mingw-w64-x86-64-posix)
  command -v wine >/dev/null || want+=(wine wine64 libwine fonts-wine)
  command -v Xvfb >/dev/null || want+=(xvfb)
  command -v cmake >/dev/null || want+=(cmake)
  command -v ninja >/dev/null || want+=(ninja-build)
  command -v node >/dev/null || want+=(nodejs npm)
  command -v chromium >/dev/null || want+=(chromium)
  [ -d /usr/src/googletest ] || want+=(googletest)
  [ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] || want+=(fonts-dejavu-core)
  [ -d /usr/share/fonts/truetype/liberation ] || want+=(fonts-liberation)
  for pkg in "$@"; do dpkg -s "$pkg" >/dev/null 2>&1 || want+=("$pkg"); done
  if [ ${#want[@]} -gt 0 ]; then
    log "installing: ${want[*]}"
    local sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${want[@]}" >/dev/null
  fi
}

build_all() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
  fi
  local rc=0 keep=()
  # KORVEL_KEEP_GOING=1: build what builds and go on (for working in a tree others are editing).
  [ -z "${KORVEL_KEEP_GOING:-}" ] || keep=(-k 0)
  ninja -C "$build" "${keep[@]}" "$@" >"$build/ninja.log" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    grep -vE '^\[[0-9]+/[0-9]+\]' "$build/ninja.log" | tail -60 >&2
    log "build failed (full log: $build/ninja.log)"
  fi
  [ -n "${KORVEL_KEEP_GOING:-}" ] || return $rc
}

xvfb_pid=
# One Xvfb and one persistent wineserver for the whole run; the prefix is made once and kept.
wine_up() {
  mkdir -p "$build" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  : >"$build/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$build/display" >"$build/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  local i
  for i in $(seq 100); do [ -s "$build/display" ] && break; sleep 0.05; done
  export DISPLAY=:$(head -1 "$build/display")
  local fresh=0
  [ -f "$WINEPREFIX/system.reg" ] || fresh=1
  mkdir -p "$WINEPREFIX"
  # A run that was killed leaves its persistent server (and the keeper) behind: end them.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p >"$build/wineserver.log" 2>&1 </dev/null
  if [ $fresh -eq 1 ]; then
    log "creating the Wine prefix (once)"
    wineboot -i >"$build/wineboot.log" 2>&1 </dev/null || true
    cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d '' /f >/dev/null 2>&1 </dev/null || true
  fi
  shell_open_recorder
  trap wine_down EXIT
  # Warm up before the timed work: the prefix's services, then the keeper (when built), which
  # loads the launcher's system libraries, starts the desktop process and keeps it running.
  local warm_start=$SECONDS
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
  local keeper=$build/tests/helpers/wine_keeper.exe
  if [ -f "$keeper" ]; then
    rm -f "$build/keeper.ready"
    wine "$keeper" "Z:$build/keeper.ready" >/dev/null 2>&1 </dev/null &
    for i in $(seq 1200); do [ -s "$build/keeper.ready" ] && break; sleep 0.1; done
    [ -s "$build/keeper.ready" ] || log "the wine keeper did not start"
  fi
  log "wine warm-up: $((SECONDS - warm_start)) s"
}

# SHELL open of a URL runs the program that HKCU\Software\Wine\WineBrowser "Browsers" names
# ("Mailers" for mailto:): a script that appends each URL it is given to
# shell_open_recorder.log, so no browser or mail program starts.
shell_open_recorder() {
  local script=$build/shell_open_recorder.sh
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$build/shell_open_recorder.log" >"$script"
  chmod +x "$script"
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$script" /f >/dev/null 2>&1 </dev/null || true
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Mailers /t REG_SZ /d "$script" /f >/dev/null 2>&1 </dev/null || true
}

wine_down() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}
