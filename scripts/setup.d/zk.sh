#!/usr/bin/env bash
# Installs the independent ZK client (zkteco-js 1.7.x, pinned by the lock file)
# into tools/zkcheck/node_modules for the simulator check. Without npm the check
# is skipped by the tests, so a missing npm is reported but not fatal.
set -euo pipefail
dir=$(cd "$(dirname "$0")/../../tools/zkcheck" && pwd)
if ! command -v npm >/dev/null; then
  echo "setup zk: npm not found; the zkteco-js check will be skipped" >&2
  exit 0
fi
if [ -f "$dir/node_modules/zkteco-js/package.json" ]; then
  exit 0
fi
cd "$dir"
npm ci --no-audit --no-fund --loglevel=error
