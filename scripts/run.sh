#!/usr/bin/env bash
# Sets up what the demo needs (scripts/setup.sh --demo: the station's
# packages, and the station, its simulators and krv-schema built) and runs
# the station on the embedded default (SQLite),
# with a demo installation under build/demo: two simulated ZK terminals
# (127.0.0.2 and 127.0.0.3, a few hundred punches each), one simulated FK
# terminal (127.0.0.4) and the cloud service simulator (127.0.0.5). The
# station reads them every minute; watch its log here,
# build/demo/prog/Marcaciones/ grow, REGTBL fill and the punches reach the
# simulated service:
#   sqlite3 -cmd '.timeout 5000' build/demo/prog/base.mdb 'select count(*), count(SYNC) from REGTBL'
#   wc -l build/demo/cloud-requests.jsonl
# and check the installation while it runs:
#   KRONVIA_SYSTEM_DIR=build/demo/sys KRONVIA_PROGRAM_DIR=build/demo/prog build/bin/lector-relojes --check
# Ctrl+C stops the station and the simulators.
#
# KRV_BUILD_DIR (default build) names the build directory; KRV_SKIP_SETUP=1
# skips the package installation and build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

if [ "${KRV_SKIP_SETUP:-0}" != 1 ]; then
  scripts/setup.sh --demo
fi
build=$(cd "${KRV_BUILD_DIR:-build}" && pwd)

demo="$build/demo"
sys="$demo/sys"
prog="$demo/prog"
rm -rf "$demo"
mkdir -p "$sys" "$prog/Marcaciones" "$prog/export"

# Database with the schema and the three terminals.
"$build/bin/krv-schema" "$prog/base.mdb" >/dev/null
sqlite3 "$prog/base.mdb" <<'SQL'
INSERT INTO ciatbl (CIACDG, CIANIT) VALUES (1, '900123456');
INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (1, 1, 'Porteria Norte', '127.0.0.2', 0);
INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (2, 1, 'Porteria Sur', '127.0.0.3', 0);
INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (3, 1, 'Bodega FK', '127.0.0.4', 3);
-- The people who punch: codes 200-224 on the FK terminal, 1000-1099 on the ZK ones.
WITH RECURSIVE n(c) AS (SELECT 200 UNION ALL SELECT c + 1 FROM n WHERE c < 1099)
INSERT INTO EMPTBL (EMPCDG, EMPNBR, CIACDG, ESACDG, ACTIVO)
  SELECT c, 'Empleado ' || c, 1, 1, 'S' FROM n WHERE c < 225 OR c >= 1000;
SQL

# A plain location: the station stores it back scrambled at its first start.
printf '[REGISTRO]\r\nDIRDB=%s\r\n' "$prog/base.mdb" > "$sys/krvreg.dat"
printf '[LECTOR]\r\nCADA=1\r\nDESDE=0\r\n' > "$prog/Lector.ini"

# The FK terminal: the simulator library with its settings beside it, so
# that every program reading the demo (the station, --check) finds them.
fk="$demo/fk"
mkdir -p "$fk"
cp "$build/lib/libfksim.so" "$fk/"
# Its punches: 150 over the last days.
awk -v now="$(date +%s)" 'BEGIN {
  for (i = 0; i < 150; i++) {
    t = now - 86400 * 3 + i * 1700
    printf "%d,%s,%d,%d\n", 200 + i % 25, strftime("%Y-%m-%d %H:%M:%S", t), 1 + i % 3, i % 2
  }
}' > "$fk/fk.txt"
printf '[127.0.0.4]\nproduct=6571482520 FK-DEMO\nlog=fk.txt\nstatus=fk-state.txt\n' > "$fk/fksim.ini"
unset FKSIM_CONFIG

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
"$build/bin/zksim" --address 127.0.0.2 --serial DEMO0002 --generate 300 --seed 2 > "$demo/zksim-2.log" 2>&1 &
pids+=($!)
"$build/bin/zksim" --address 127.0.0.3 --serial DEMO0003 --generate 400 --seed 3 > "$demo/zksim-3.log" 2>&1 &
pids+=($!)

# The cloud service simulator on a free port; the station's base address points at it.
echo '{}' > "$demo/cloud-scenario.json"
"$build/bin/cloudsim" --host 127.0.0.5 --scenario "$demo/cloud-scenario.json" \
  --record "$demo/cloud-requests.jsonl" --store "$demo/cloud-store.json" > "$demo/cloudsim.out" 2> "$demo/cloudsim.err" &
pids+=($!)
port=""
for _ in $(seq 1 50); do
  port=$(awk '$1 == "http" {print $2}' "$demo/cloudsim.out" 2>/dev/null)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "run: the cloud simulator did not start" >&2; cat "$demo/cloudsim.err" >&2; exit 1; }
printf '[CONFIGURACION]\r\nLIBFK=%s\r\nARCHIVOEXP=%s\r\nURLNUBE=http://127.0.0.5:%s/\r\nSYNCNUBELECTOR=1\r\n' \
  "$fk/libfksim.so" "$prog/export/" "$port" > "$prog/krvwin.ini"
sleep 1

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "run: no display, the station runs headless; its log follows (Ctrl+C stops it)"
fi
export KRONVIA_SYSTEM_DIR="$sys" KRONVIA_PROGRAM_DIR="$prog"
"$build/bin/lector-relojes" &
pids+=($!)
wait "${pids[-1]}"
