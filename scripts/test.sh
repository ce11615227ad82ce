#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole suite twice: a plain
# build and an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
if [ "$(id -u)" -eq 0 ] && [ -z "${ORVIX_TEST_PG:-}" ]; then
  ORVIX_TEST_PG=$("$here/scripts/start-postgres.sh") && export ORVIX_TEST_PG || echo "PostgreSQL not available; its tests skip"
fi
export TZ=UTC
rc=0
echo "== layer check"
python3 "$here/scripts/check-layers.py" || rc=1
for variant in plain sanitize; do
  dir="$here/build/test-$variant"
  extra=(-DORVIX_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  [ "$variant" = sanitize ] && extra+=(-DORVIX_SANITIZE=ON -DORVIX_BENCH=OFF)
  "$here/scripts/build.sh" "$dir" "${extra[@]}"
  if [ "$variant" = plain ]; then
    echo "== include check"
    python3 "$here/scripts/check-includes.py" "$dir" || rc=1
  fi
  echo "== $variant tests"
  ( cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j"$(nproc)" --timeout 300 ) || rc=1
done
exit $rc
