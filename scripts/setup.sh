#!/usr/bin/env bash
# Installs what building, running and testing need (Debian 12).
set -euo pipefail
pkgs=(g++ cmake make pkg-config libgtest-dev libsqlite3-dev libexpat1-dev
      libcurl4-openssl-dev unixodbc unixodbc-dev libsqliteodbc odbc-postgresql
      postgresql postgresql-contrib python3 ca-certificates iwyu)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
