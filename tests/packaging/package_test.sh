#!/usr/bin/env bash
# Builds lector-relojes_<version>_<arch>.deb from the station of this build
# tree (scripts/package.sh --prebuilt, lintian included), installs it with
# apt-get, checks what an administrator would find, makes the database with
# the installed krv-schema, runs the installed program's check as the service
# would, verifies and rates the unit, removes the package (the data stays)
# and purges it (the settings go, the database and the punch files stay, and
# it says so).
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
# Records a purge kept from a real installation are not the test's to touch.
if [ -e /var/lib/kronvia ] || [ -e /etc/kronvia ]; then
  skip "/var/lib/kronvia or /etc/kronvia exists (kept by an earlier purge?); a test does not touch them"
fi
for program in lector-relojes krv-schema; do
  [ -x "$build/bin/$program" ] || { echo "FAILED: no $program in $build/bin"; exit 1; }
done

work=$(mktemp -d)
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y --no-install-recommends "$@"
}
cleanup() {
  if dpkg-query -W -f='${Status}' lector-relojes 2>/dev/null | grep -q 'installed'; then
    apt_get purge lector-relojes >/dev/null 2>&1
  fi
  # What the purge kept is the test's own database and punch file.
  rm -rf "$work" /var/lib/kronvia /etc/kronvia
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
check "krv-schema on the PATH" test "$(command -v krv-schema)" = /usr/bin/krv-schema
check "manual page krv-schema(8)" test -s /usr/share/man/man8/krv-schema.8.gz
check "system user kronvia" test "$(getent passwd kronvia | cut -d: -f6,7)" = "/var/lib/kronvia:/usr/sbin/nologin"
for dir in /etc/kronvia /var/lib/kronvia /var/lib/kronvia/Marcaciones; do
  check "$dir owned by kronvia" test "$(stat -c %U:%G "$dir" 2>/dev/null)" = "kronvia:kronvia"
done
check "service neither enabled nor started before it is configured" \
  test "$(systemctl is-enabled lector-relojes.service 2>/dev/null || true)" != "enabled"

# The installation as the README makes it: the database by the installed
# krv-schema as the service user, krvreg.dat naming it.
out=$(runuser -u kronvia -- krv-schema /var/lib/kronvia/base.mdb 2>&1); status=$?
echo "$out"
check "krv-schema makes the database as the service user" test $status -eq 0 -a "$(stat -c %U /var/lib/kronvia/base.mdb 2>/dev/null)" = kronvia
check "krv-schema refuses a database that has its tables" \
  test "$(runuser -u kronvia -- krv-schema /var/lib/kronvia/base.mdb >/dev/null 2>&1; echo $?)" = 1
printf '[REGISTRO]\r\nDIRDB=/var/lib/kronvia/base.mdb\r\n' >/etc/kronvia/krvreg.dat
chown kronvia:kronvia /etc/kronvia/krvreg.dat
printf '[CONFIGURACION]\r\nSYNCNUBELECTOR=0\r\n' >/var/lib/kronvia/krvwin.ini
chown kronvia:kronvia /var/lib/kronvia/krvwin.ini
runuser -u kronvia -- sqlite3 /var/lib/kronvia/base.mdb \
  "INSERT INTO RELOJES (ID, ESACDG, NOMBRE, IP, MARCA) VALUES (1, 1, 'Porteria', '127.0.22.1', 0)"

out=$(runuser -u kronvia -- timeout 60 /usr/bin/lector-relojes --version 2>&1)
check "--version names the package's version" grep -q "$version" <<<"$out"
# The README's command: the service's user and capability, the packaged
# program's own folders. The terminal at 127.0.22.1 answers the echo and
# refuses its port.
out=$(setpriv --reuid=kronvia --regid=kronvia --init-groups --inh-caps=+net_raw --ambient-caps=+net_raw \
  env -i /usr/bin/lector-relojes --check 2>&1); status=$?
echo "$out"
check "--check finds the package's folders without the service's environment" \
  grep -qx 'OK    Carpeta /var/lib/kronvia/Marcaciones admite escritura' <<<"$out"
check "--check accepts the database krv-schema made" grep -qx 'OK    Tabla REGTBL en la base de datos' <<<"$out"
check "--check sends the echo with the unit's capability" \
  grep -qx 'OK    Reloj Porteria (127.0.22.1) responde al eco' <<<"$out"
check "--check fails on the terminal's port only, and says why" \
  test $status -eq 1 -a "$(grep -c '^FALLO ' <<<"$out")" = 1 \
  -a -n "$(grep '^FALLO Reloj Porteria (127.0.22.1) acepta la conexión en su puerto: .' <<<"$out")"
runuser -u kronvia -- sqlite3 /var/lib/kronvia/base.mdb "DELETE FROM RELOJES"
out=$(setpriv --reuid=kronvia --regid=kronvia --init-groups --inh-caps=+net_raw --ambient-caps=+net_raw \
  env -i /usr/bin/lector-relojes --check 2>&1); status=$?
check "--check holds on the prepared installation" test $status -eq 0
check "--check leaves the installation as it found it (no cycle ran)" \
  test -z "$(ls -A /var/lib/kronvia/Marcaciones)"

if command -v systemd-analyze >/dev/null; then
  check "systemd-analyze verify" systemd-analyze verify "$unit"
  exposure=$(systemd-analyze security --offline=yes "$unit" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  echo "exposure: $exposure"
  check "the unit's exposure is at most 2.5" awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.5) }'
else
  echo "NOT TESTED: systemd-analyze is not installed"
fi
tmpfiles_mode=$(awk '$1 == "d" && $2 == "/var/lib/kronvia" {print $3}' /usr/lib/tmpfiles.d/lector-relojes.conf)
check "the unit and tmpfiles.d give /var/lib/kronvia one mode" \
  grep -qx "StateDirectoryMode=$tmpfiles_mode" "$unit"
check "the folders are the group's to write" test "$(stat -c %a /var/lib/kronvia)" = 2770
check "the unit keeps what the service writes writable for the group" grep -qx 'UMask=0007' "$unit"

# Removing keeps the data; purging removes the settings and keeps the
# company's records, naming each.
echo "2405031407 00000000000123 0 1 Porteria N" >/var/lib/kronvia/Marcaciones/keep.txt
database_before=$(sha256sum </var/lib/kronvia/base.mdb)
apt_get remove lector-relojes >"$work/remove.log" 2>&1
check "remove takes the program away" test ! -e /usr/bin/lector-relojes -a ! -e /usr/bin/krv-schema
check "remove keeps the punch files" test -s /var/lib/kronvia/Marcaciones/keep.txt
check "remove keeps krvreg.dat" test -s /etc/kronvia/krvreg.dat
# apt ends some of the lines it passes on with a carriage return.
apt_get purge lector-relojes 2>&1 | tr -d '\r' >"$work/purge.log"
cat "$work/purge.log"
check "purge keeps the database" test "$(sha256sum </var/lib/kronvia/base.mdb 2>/dev/null)" = "$database_before"
check "purge keeps the punch files" test -s /var/lib/kronvia/Marcaciones/keep.txt
check "purge says it keeps the database" grep -qx "lector-relojes: se conserva /var/lib/kronvia/base.mdb" "$work/purge.log"
check "purge says it keeps the punch files" \
  grep -q "^lector-relojes: se conserva /var/lib/kronvia/Marcaciones (las marcaciones: 1 archivos)" "$work/purge.log"
check "purge removes the settings" test ! -e /var/lib/kronvia/krvwin.ini
check "purge says it removes /etc/kronvia" grep -q "se elimina /etc/kronvia" "$work/purge.log"
check "purge removes /etc/kronvia" test ! -e /etc/kronvia

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package checks held"
