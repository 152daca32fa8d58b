#!/usr/bin/env bash
# Sets everything up and runs the station on the embedded default (SQLite),
# with a demo installation under build/demo: two simulated ZK terminals
# (127.0.0.2 and 127.0.0.3, a few hundred punches each) and one simulated FK
# terminal (127.0.0.4). The station reads them every minute; watch its log
# here, build/demo/prog/Marcaciones/ grow and REGTBL fill:
#   sqlite3 build/demo/prog/base.mdb 'select count(*) from REGTBL'
# Ctrl+C stops the station and the simulators.
#
# KRV_BUILD_DIR (default build) names the build directory; KRV_SKIP_SETUP=1
# skips the package installation and build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

if [ "${KRV_SKIP_SETUP:-0}" != 1 ]; then
  scripts/setup.sh
fi
build=$(cd "${KRV_BUILD_DIR:-build}" && pwd)

demo="$build/demo"
sys="$demo/sys"
prog="$demo/prog"
rm -rf "$demo"
mkdir -p "$sys" "$prog/Marcaciones" "$prog/export"

# Database with the schema and the three terminals.
sqlite3 "$prog/base.mdb" < database/schema/sqlite.sql
sqlite3 "$prog/base.mdb" <<'SQL'
INSERT INTO ciatbl (CIACDG, CIANIT) VALUES (1, '900123456');
INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (1, 1, 'Porteria Norte', '127.0.0.2', 0);
INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (2, 1, 'Porteria Sur', '127.0.0.3', 0);
INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (3, 1, 'Bodega FK', '127.0.0.4', 3);
SQL

# A plain location: the station stores it back scrambled at its first start.
printf '[REGISTRO]\r\nDIRDB=%s\r\n' "$prog/base.mdb" > "$sys/krvreg.dat"
printf '[LECTOR]\r\nCADA=1\r\nDESDE=0\r\n' > "$prog/Lector.ini"
printf '[CONFIGURACION]\r\nLIBFK=%s\r\nARCHIVOEXP=%s\r\nSYNCNUBELECTOR=0\r\n' \
  "$build/lib/libfksim.so" "$prog/export/" > "$prog/krvwin.ini"

# The FK terminal's punches: 150 over the last days.
awk -v now="$(date +%s)" 'BEGIN {
  for (i = 0; i < 150; i++) {
    t = now - 86400 * 3 + i * 1700
    printf "%d,%s,%d,%d\n", 200 + i % 25, strftime("%Y-%m-%d %H:%M:%S", t), 1 + i % 3, i % 2
  }
}' > "$demo/fk.txt"
printf '[127.0.0.4]\nproduct=6571482520 FK-DEMO\nlog=fk.txt\nstatus=fk-state.txt\n' > "$demo/fksim.ini"
export FKSIM_CONFIG="$demo/fksim.ini"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
"$build/bin/zksim" --address 127.0.0.2 --serial DEMO0002 --generate 300 --seed 2 > "$demo/zksim-2.log" 2>&1 &
pids+=($!)
"$build/bin/zksim" --address 127.0.0.3 --serial DEMO0003 --generate 400 --seed 3 > "$demo/zksim-3.log" 2>&1 &
pids+=($!)
sleep 1

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "run: no display, the station runs headless; its log follows (Ctrl+C stops it)"
fi
export KRONVIA_SYSTEM_DIR="$sys" KRONVIA_PROGRAM_DIR="$prog"
"$build/bin/lector-relojes" &
pids+=($!)
wait "${pids[-1]}"
