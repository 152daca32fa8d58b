#!/usr/bin/env bash
# Sets everything up, starts the throw-away services the tests talk to, runs
# the whole test suite and stops the services again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/setup.sh

cleanup() {
  for stop in scripts/services.d/*.stop; do
    [ -e "$stop" ] && bash "$stop" || true
  done
}
trap cleanup EXIT
# Each service script prints the environment lines the tests need (KEY=value).
for start in scripts/services.d/*.start; do
  [ -e "$start" ] || continue
  while IFS= read -r line; do
    [ -n "$line" ] && export "$line"
  done < <(bash "$start")
done

ctest --test-dir build --output-on-failure -j 2 "$@"
