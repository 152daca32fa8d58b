#!/usr/bin/env bash
# Builds lector-relojes_<version>_<arch>.deb from the station of this build
# tree (scripts/package.sh --prebuilt, lintian included), installs it with
# apt-get, checks what an administrator would find, runs the installed
# program against a prepared installation, verifies the unit, removes the
# package (the data stays) and purges it (the data goes, and it says so).
#
#   package_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2

skip() { echo "SKIPPED: $*"; exit 77; }
failures=0
check() {  # check "what" command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (apt-get install)"
for tool in dpkg-buildpackage dh lintian apt-get; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/packages.d/packaging.txt)"
done
# The package is installed machine-wide: test runs of other checkouts on this
# machine take turns.
exec 9>/run/lock/lector-relojes-package-test.lock
flock -w 900 9 || skip "another package test kept the machine for 15 minutes"
if dpkg-query -W -f='${Status}' lector-relojes 2>/dev/null | grep -q 'install ok installed'; then
  skip "lector-relojes is installed on this machine already; a test does not replace a real installation"
fi
[ -x "$build/bin/lector-relojes" ] || { echo "FAILED: no station in $build/bin"; exit 1; }

work=$(mktemp -d)
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y --no-install-recommends "$@"
}
cleanup() {
  if dpkg-query -W -f='${Status}' lector-relojes 2>/dev/null | grep -q 'installed'; then
    apt_get purge lector-relojes >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

deb=$("$src/scripts/package.sh" --prebuilt "$build" "$work" | tail -n 1) || { echo "FAILED: package build"; exit 1; }
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
check "package named lector-relojes_${version}_$(dpkg --print-architecture).deb" \
  test "$(basename "$deb")" = "lector-relojes_${version}_$(dpkg --print-architecture).deb"

apt_get install "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; echo "FAILED: apt-get install"; exit 1; }

unit=""
for dir in /usr/lib/systemd/system /lib/systemd/system; do
  [ -f "$dir/lector-relojes.service" ] && unit="$dir/lector-relojes.service" && break
done
check "program in /usr/bin" test -x /usr/bin/lector-relojes
check "no setuid or setgid bit on the program" test -z "$(find /usr/bin/lector-relojes -perm /6000)"
check "systemd unit installed" test -n "$unit"
check "the unit gives the echo probe its capability" grep -qx 'AmbientCapabilities=CAP_NET_RAW' "$unit"
check "the unit bounds the capabilities to it" grep -qx 'CapabilityBoundingSet=CAP_NET_RAW' "$unit"
check "the unit runs the packaged program" grep -qx 'ExecStart=/usr/bin/lector-relojes' "$unit"
check "desktop entry" grep -q '^Exec=.*lector-relojes$' /usr/share/applications/lector-relojes.desktop
check "icon" test -s /usr/share/icons/hicolor/scalable/apps/lector-relojes.svg
check "manual page lector-relojes(8)" test -s /usr/share/man/man8/lector-relojes.8.gz
check "system user kronvia" test "$(getent passwd kronvia | cut -d: -f6,7)" = "/var/lib/kronvia:/usr/sbin/nologin"
for dir in /etc/kronvia /var/lib/kronvia /var/lib/kronvia/Marcaciones; do
  check "$dir owned by kronvia" test "$(stat -c %U:%G "$dir" 2>/dev/null)" = "kronvia:kronvia"
done
check "service neither enabled nor started before it is configured" \
  test "$(systemctl is-enabled lector-relojes.service 2>/dev/null || true)" != "enabled"

# A prepared installation: an SQLite database with the station's tables, named by krvreg.dat.
"$build/bin/krv-schema" /var/lib/kronvia/base.mdb >/dev/null
printf '[REGISTRO]\r\nDIRDB=/var/lib/kronvia/base.mdb\r\n' >/etc/kronvia/krvreg.dat
printf '[CONFIGURACION]\r\nSYNCNUBELECTOR=0\r\n' >/var/lib/kronvia/krvwin.ini
chown kronvia:kronvia /var/lib/kronvia/base.mdb /etc/kronvia/krvreg.dat /var/lib/kronvia/krvwin.ini
runtime=$(mktemp -d)
chown kronvia:kronvia "$runtime" && chmod 0700 "$runtime"
as_service() {  # as_service SECONDS OPTION
  local limit=$1; shift
  runuser -u kronvia -- env KRONVIA_SYSTEM_DIR=/etc/kronvia KRONVIA_PROGRAM_DIR=/var/lib/kronvia \
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" timeout "$limit" /usr/bin/lector-relojes "$@"
}
# A build without the command-line options would start the station on them.
if as_service 10 --help 2>&1 | grep -q -- '--check'; then
  out=$(as_service 60 --version 2>&1)
  check "--version names the package's version" grep -q "$version" <<<"$out"
  out=$(as_service 60 --check 2>&1); status=$?
  echo "$out"
  check "--check holds on the prepared installation" test $status -eq 0
  check "--check leaves the installation as it found it (no cycle ran)" \
    test -z "$(ls -A /var/lib/kronvia/Marcaciones)"
else
  echo "NOT TESTED: this build has no --help/--version/--check"
  untested=1
fi
rm -rf "$runtime"

if command -v systemd-analyze >/dev/null; then
  check "systemd-analyze verify" systemd-analyze verify "$unit"
else
  echo "NOT TESTED: systemd-analyze is not installed"
fi

# Removing keeps the data; purging removes it and says what it removes.
echo "2405031407 00000000000123 0 1 Porteria N" >/var/lib/kronvia/Marcaciones/keep.txt
apt_get remove lector-relojes >"$work/remove.log" 2>&1
check "remove takes the program away" test ! -e /usr/bin/lector-relojes
check "remove keeps the punch files" test -s /var/lib/kronvia/Marcaciones/keep.txt
check "remove keeps krvreg.dat" test -s /etc/kronvia/krvreg.dat
apt_get purge lector-relojes >"$work/purge.log" 2>&1
check "purge says it removes /var/lib/kronvia" grep -q "se elimina /var/lib/kronvia" "$work/purge.log"
check "purge says it removes /etc/kronvia" grep -q "se elimina /etc/kronvia" "$work/purge.log"
check "purge removes the data" test ! -e /var/lib/kronvia -a ! -e /etc/kronvia

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
[ -z "${untested:-}" ] || skip "the package checks held, but some options could not be tested yet (see above)"
echo "all package checks held"
