#!/usr/bin/env bash
# Starts the station under Xvfb with a tray host (trayer) and saves two
# pictures for the README: the main window restored from the tray, and the
# tray menu open. Needs the packages of scripts/packages.d/station.txt and a
# built tree (KRV_BUILD_DIR, default build).
#   scripts/screenshots.sh            -> docs/station-window.png, docs/station-tray-menu.png
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=$(cd "${KRV_BUILD_DIR:-build}" && pwd)
out="$top/docs"
mkdir -p "$out"

work=$(mktemp -d /tmp/krv-screens.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A small installation: one simulated ZK terminal, so the log has lines.
mkdir -p "$work/sys" "$work/prog/Marcaciones"
sqlite3 "$work/prog/base.mdb" < database/schema/sqlite.sql
sqlite3 "$work/prog/base.mdb" \
  "INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (1, 1, 'Porteria Norte', '127.0.0.2', 0);
   INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (2, 1, 'Bodega', '127.0.0.3', 0);"
printf '[REGISTRO]\r\nDIRDB=%s\r\n' "$work/prog/base.mdb" > "$work/sys/krvreg.dat"
printf '[LECTOR]\r\nCADA=15\r\nDESDE=6\r\n' > "$work/prog/Lector.ini"
printf '[CONFIGURACION]\r\nSYNCNUBELECTOR=0\r\n' > "$work/prog/krvwin.ini"
"$build/bin/zksim" --address 127.0.0.2 --serial SHOT0001 --generate 250 --seed 5 > "$work/zksim.log" 2>&1 &
pids+=($!)

display=:$(( 90 + RANDOM % 9 ))
Xvfb "$display" -screen 0 900x460x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 1 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 2
xsetroot -solid '#4a6b8a' 2>/dev/null || true
trayer --edge bottom --align right --widthtype pixel --width 90 --heighttype pixel --height 28 \
  --SetDockType true --transparent false --tint 0xdddddd > "$work/trayer.log" 2>&1 &
pids+=($!)
sleep 1

unset QT_QPA_PLATFORM
KRONVIA_SYSTEM_DIR="$work/sys" KRONVIA_PROGRAM_DIR="$work/prog" XDG_RUNTIME_DIR="$work" \
  "$build/bin/lector-relojes" > "$work/station.log" 2>&1 &
pids+=($!)

# The tray icon is the station's small window inside trayer.
icon=""
for _ in $(seq 1 50); do
  for w in $(xdotool search --class lector-relojes 2>/dev/null); do
    size=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}')
    w_px=${size%x*}
    if [ -n "$w_px" ] && [ "$w_px" -le 64 ]; then icon=$w; fi
  done
  [ -n "$icon" ] && break
  sleep 0.2
done
[ -n "$icon" ] || { echo "screenshots: no tray icon appeared" >&2; cat "$work/station.log" >&2; exit 1; }
sleep 4   # the first cycle fills the log

# Double click: the window comes back from the tray.
xdotool mousemove --window "$icon" 8 8 click --repeat 2 --delay 80 1
sleep 1.5
import -window root "$out/station-window.png"

# Right press: the tray menu.
xdotool mousemove --window "$icon" 8 8 click 3
sleep 1
import -window root "$out/station-tray-menu.png"
echo "screenshots: wrote $out/station-window.png and $out/station-tray-menu.png"
