#!/usr/bin/env bash
# Lays out the C++ sources of the tree by .clang-format.
#   scripts/format.sh           rewrites every file that differs
#   scripts/format.sh --check   lists the files that differ and fails if any does
# Only files git knows are looked at, so build trees and scratch files stay out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 20 -P "$(nproc)" clang-format -i
  exit 0
fi

mapfile -t differ < <(printf '%s\0' "${files[@]}" | xargs -0 -r -n 1 -P "$(nproc)" \
  sh -c 'clang-format --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' _ | sort)
if [ ${#differ[@]} -gt 0 ]; then
  printf '%s\n' "${differ[@]}"
  echo "format: ${#differ[@]} files differ from .clang-format (scripts/format.sh lays them out)" >&2
  exit 1
fi
