#!/usr/bin/env bash
# Starts a local PostgreSQL cluster with a test database and prints the ODBC
# connection string for it. Idempotent.
set -euo pipefail
ver=$(ls /usr/lib/postgresql | sort -n | tail -1)
if ! pg_lsclusters -h | grep -q "^$ver main"; then
  pg_createcluster "$ver" main >/dev/null
fi
pg_ctlcluster "$ver" main start >/dev/null 2>&1 || true
for i in $(seq 1 30); do
  su postgres -c "pg_isready -q -h 127.0.0.1" && break
  sleep 1
done
su postgres -c "psql -qtAc \"SELECT 1 FROM pg_roles WHERE rolname='orvix'\"" | grep -q 1 ||
  su postgres -c "psql -qc \"CREATE ROLE orvix LOGIN SUPERUSER PASSWORD 'orvix'\"" >/dev/null
su postgres -c "psql -qtAc \"SELECT 1 FROM pg_database WHERE datname='orvixtest'\"" | grep -q 1 ||
  su postgres -c "createdb -O orvix -E UTF8 -T template0 orvixtest" >/dev/null
# Case-insensitive name columns use citext; made here once so that tests in
# parallel, each in its own schema, never race to create it.
su postgres -c "psql -d orvixtest -qc 'CREATE EXTENSION IF NOT EXISTS citext SCHEMA public'" >/dev/null
echo "Driver={PostgreSQL ANSI};Server=127.0.0.1;Port=5432;Database=orvixtest;Uid=orvix;Pwd=orvix;"
