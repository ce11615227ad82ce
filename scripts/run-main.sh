#!/usr/bin/env bash
# Installs what is needed, builds, and runs the authorisation server in a
# console on embedded defaults: a demo home directory under build/, the
# entry store in a SQLite file there (through the SQLite ODBC driver), and
# the login-server stand-in with a few demo users, since no real login
# server exists on a fresh machine, and the forms-engine stand-in in place
# of the forms engine, which keeps each mail-out (its arguments and spool)
# as files in the demo home's mail-out folder, and a demo rules file with
# one approval route. Ctrl-C stops the server and the stand-in.
#   PORT (default 31420), KEYVORN_PORT (default 32000, the login server's
#   usual port) and HOME_DIR (default build/demo-home) can be set.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build="$here/build/main"
"$here/scripts/build.sh" "$build" -DORVIX_BENCH=OFF
server="$build/server/front/orvixauthserver"
standin="$build/tests/peers/loginserver/loginserver-standin"
formsengine="$build/tests/peers/formsengine/formsengine-standin"
port=${PORT:-31420}
home=${HOME_DIR:-$here/build/demo-home}
mkdir -p "$home"

fifo=$(mktemp -u)
mkfifo "$fifo"
"$standin" --port "${KEYVORN_PORT:-32000}" --demo >"$fifo" &
standin_pid=$!
trap 'kill "$standin_pid" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r _ kport <"$fifo" || { echo "the login-server stand-in did not start" >&2; exit 1; }
echo "login-server stand-in (demo users) on 127.0.0.1:$kport"

ini="$home/quorv.ini"
if [ ! -f "$ini" ]; then
  cat >"$ini" <<INI
[quorv]
KeyvornServerName=127.0.0.1
KeyvornServerPort=$kport
ODBCConnectionName=Driver=SQLite3;Database=${home}/quorv.sqlite
INI
fi
# The demo rules: one approval route (alice, then bob), written when missing.
if [ ! -f "$home/authrules.dat" ]; then
  python3 "$here/scripts/demo-rules.py" "$home/authrules.dat"
  echo "demo rules installed: route Approval (alice, then bob)"
fi
export FORMSENGINE_RECORD_DIR="$home/mail-out"
echo "forms-engine stand-in: mail-outs are kept in $FORMSENGINE_RECORD_DIR"
echo "client stand-in, e.g.: $build/tests/peers/client/orvix-client -p $port -u alice -w alice123 list"
"$server" -debug "$port" "$home" "$formsengine"
