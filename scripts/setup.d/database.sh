#!/usr/bin/env bash
# Connection texts written on Windows name the MySQL ODBC driver by its Windows
# name; these aliases let unixODBC serve them with the MariaDB driver.
# Safe to run again: a name already registered is left alone.
set -euo pipefail
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
for name in "MySQL ODBC 5.3 Unicode Driver" "MySQL ODBC 5.3 ANSI Driver" \
            "MySQL ODBC 8.0 Unicode Driver" "MySQL ODBC 8.0 ANSI Driver"; do
  if ! odbcinst -q -d -n "$name" >/dev/null 2>&1; then
    printf '[%s]\nDriver=libmaodbc.so\nDescription=MariaDB Connector/ODBC serving %s\nThreading=0\n' "$name" "$name" \
      | "${sudo_cmd[@]}" odbcinst -i -d -r >/dev/null
  fi
done
