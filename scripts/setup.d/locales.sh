#!/usr/bin/env bash
# Generates the Spanish locale (es_ES.UTF-8) whose month names the export-file
# tests read. Safe to run again: a locale already there is left alone.
set -euo pipefail
if locale -a 2>/dev/null | grep -qix 'es_ES\.utf-\?8'; then
  exit 0
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
if [ -f /etc/locale.gen ] && grep -q '^# *es_ES.UTF-8 UTF-8' /etc/locale.gen; then
  "${sudo_cmd[@]}" sed -i 's/^# *\(es_ES.UTF-8 UTF-8\)/\1/' /etc/locale.gen
elif ! grep -q '^es_ES.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
  echo 'es_ES.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
fi
"${sudo_cmd[@]}" locale-gen
