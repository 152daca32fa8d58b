#!/usr/bin/env bash
# Every figure of bench/README.md in one run on this machine: pipeline_bench
# and the real station at 100,000, 200,000 and 400,000 records, a cycle over
# 100 terminals of which 20 are silent, and the real station's first cycle
# at 50,000, 100,000 and 400,000 records into SQLite, MariaDB and PostgreSQL
# (throw-away servers of scripts/services.d, over ODBC) side by side.
# Needs root (a network namespace of its own, loopback routes, the servers):
#   bench/measure.sh [BUILD_DIR] [backends]   (default build/; output on stdout)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)

if [ -z "${KRV_MEASURE_NETNS:-}" ]; then
  exec env KRV_MEASURE_NETNS=1 unshare -n "$0" "$build" "${2:-all}"
fi
ip link set lo up

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$top" log -1 --format='%h %s' | cut -c1-72)"
echo "# $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"

# `bench/measure.sh BUILD_DIR backends` runs only the last part: the first
# cycle on each backend side by side.
part=${2:-all}

if [ "$part" = all ]; then
echo "## pipeline_bench"
for n in 100000 200000 400000; do
  "$build/bin/pipeline_bench" "$n" --steady-runs 5 --pairs 15 2>/dev/null
done

echo "## pipeline_bench, 30 s before each timed bare download and steady cycle"
for n in 100000 200000; do
  "$build/bin/pipeline_bench" "$n" --steady-runs 2 --pause 30 2>/dev/null
done

echo "## real station, SQLite"
python3 "$top/bench/station/station_bench.py" --build "$build" --sizes 100000,200000,400000 --steady 5

echo "## real station, 100 terminals, 20 silent"
python3 "$top/bench/station/station_bench.py" --build "$build" --terminals 100 --silent 20
fi

stop_services() {
  for stop in "$top"/scripts/services.d/*.stop; do bash "$stop" >/dev/null 2>&1 || true; done
}
trap stop_services EXIT
declare -A servers=([mariadb]=KRV_TEST_ODBC [postgresql]=KRV_TEST_PGODBC)
for server in mariadb postgresql; do
  while IFS= read -r line; do
    [ -n "$line" ] && export "$line"
  done < <(bash "$top/scripts/services.d/$server.start")
done
# The first cycle of one terminal on each backend, the sizes of one backend
# one after the other (100,000 three times, as this machine's speed changes
# from one run to the next) and the backends in turn, both servers up
# throughout.
sizes=50000,100000,100000,100000,400000
echo "## real station, first cycle, sqlite"
python3 "$top/bench/station/station_bench.py" --build "$build" --sizes "$sizes"
for server in mariadb postgresql; do
  var=${servers[$server]}
  echo "## real station, first cycle, $server over ODBC"
  python3 "$top/bench/station/station_bench.py" --build "$build" --sizes "$sizes" --odbc "${!var}"
done
echo "## real station, steady cycles, mariadb and postgresql over ODBC"
for server in mariadb postgresql; do
  var=${servers[$server]}
  python3 "$top/bench/station/station_bench.py" --build "$build" --sizes 100000 --steady 3 --odbc "${!var}"
done
