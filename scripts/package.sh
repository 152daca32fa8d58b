#!/usr/bin/env bash
# Builds the Debian package of the station, lector-relojes_<version>_<arch>.deb,
# with debhelper from the files of this working tree (debian/), checks it with
# lintian, and leaves it in the output directory (default: build/package).
#
#   scripts/package.sh [--prebuilt BUILD_DIR] [--no-lintian] [OUTPUT_DIR]
#
# --prebuilt packages the station already built in BUILD_DIR (for example
# build/) instead of building it again; the tests use it to stay quick.
# The package's version is the one of debian/changelog.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

prebuilt=""
lint=1
out="$top/build/package"
while [ $# -gt 0 ]; do
  case "$1" in
    --prebuilt) prebuilt=$(cd "$2" && pwd); shift 2 ;;
    --no-lintian) lint=0; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    -*) echo "package.sh: unknown option $1" >&2; exit 2 ;;
    *) out=$1; shift ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

# A clean copy of the tracked and new files, so that the build leaves the
# working tree as it was and build/ never reaches the package.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/lector-relojes"
mkdir -p "$src"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard \
    | tar --null --verbatim-files-from --no-recursion --ignore-failed-read -T - -cf - | tar -C "$src" -xf -)
else
  # An unpacked source tree without git: everything but the build folders.
  tar -C "$top" --exclude='./build' --exclude='./build-*' --exclude='./.git' --exclude='*/node_modules' -cf - . \
    | tar -C "$src" -xf -
fi

version=$(cd "$src" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="lector-relojes_${version}_${arch}.deb"

build_args=(-b -us -uc)
if [ -n "$prebuilt" ]; then
  # Nothing is compiled: the build dependencies need not be installed.
  build_args+=(-d)
  export KRV_PREBUILT="$prebuilt"
fi
(cd "$src" && dpkg-buildpackage "${build_args[@]}" >"$work/build.log" 2>&1) || {
  tail -n 60 "$work/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed (log above)" >&2
  exit 1
}
cp "$work/$deb" "$out/$deb"

if [ "$lint" = 1 ]; then
  # Every tag that is not a plain note fails the package; reasoned
  # exceptions would go into debian/lector-relojes.lintian-overrides.
  lintian --fail-on error,warning --tag-display-limit 0 "$out/$deb"
fi
echo "$out/$deb"
