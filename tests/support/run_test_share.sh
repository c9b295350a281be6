#!/bin/sh
# Runs a share of a Qt Test program's functions, so that a long suite runs as
# several CTest tests side by side on a machine of many cores:
#   run_test_share.sh PROGRAM only F1,F2,...    the functions named
#   run_test_share.sh PROGRAM except F1,F2,...  every other function
# A name the program does not list fails the run: a renamed function would
# otherwise drop out of every share.
set -eu
program=$1 mode=$2 named=$3
listed=$("$program" -functions | sed -n 's/()$//p')
for name in $(echo "$named" | tr ',' ' '); do
  if ! printf '%s\n' "$listed" | grep -qx "$name"; then
    echo "$program has no test function $name" >&2
    exit 1
  fi
done
case $mode in
  only) functions=$(echo "$named" | tr ',' ' ') ;;
  except) functions=$(printf '%s\n' "$listed" | grep -vx -F "$(echo "$named" | tr ',' '\n')" || true) ;;
  *) echo "run_test_share.sh: only or except, not $mode" >&2; exit 2 ;;
esac
if [ -z "$functions" ]; then
  echo "$program: no test function in this share" >&2
  exit 1
fi
# shellcheck disable=SC2086 # one argument per function name
exec "$program" $functions
