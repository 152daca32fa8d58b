#!/usr/bin/env bash
# Installs every Debian package the project needs, runs the extra set-up steps
# of scripts/setup.d/ and builds the project into build/. Safe to run again:
# apt is only asked when a package is missing, and the build is incremental.
#
#   scripts/setup.sh          everything: the tests, their servers and tools
#   scripts/setup.sh --demo   what scripts/run.sh runs: the packages of
#                             scripts/packages.d/demo.txt, no extra steps, and
#                             the station, its simulators and krv-schema only
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

demo=0
case "${1:-}" in
  --demo) demo=1 ;;
  "") ;;
  *) echo "setup: unknown option $1 (--demo or nothing)" >&2; exit 2 ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

lists=(scripts/packages.d/*.txt)
if [ "$demo" = 1 ]; then lists=(scripts/packages.d/demo.txt); fi
mapfile -t packages < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
# An entry "command:package" is satisfied by the command being on PATH already
# (Node.js from another source brings its own npm, which Debian's npm conflicts with).
missing=()
for entry in "${packages[@]}"; do
  p=${entry#*:}
  if [ "$p" != "$entry" ] && command -v "${entry%%:*}" >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "$demo" = 1 ]; then
  # A build directory that has the tests keeps them; a new one goes without.
  options=()
  [ -f build/CMakeCache.txt ] || options=(-DKRV_BUILD_TESTS=OFF)
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
  cmake --build build -j "$(nproc)" --target lector-relojes zksim fksim cloudsim krv-schema
  exit 0
fi

for step in scripts/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done

# KRV_WERROR=ON (as scripts/test.sh sets it) makes every warning an error.
cmake --preset release -DKRV_BUILD_TESTS=ON -DKRV_WERROR="${KRV_WERROR:-OFF}"
cmake --build build -j "$(nproc)"
