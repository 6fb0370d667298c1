#!/bin/sh
# make demo's show, with the programs of this build: every record the steps report is shown as the
# device received it and again decoded, the decoded one the same write (its id and its length),
# the refused input reaches the device not at all, and the surprising values are explained.
# usage: demo_test.sh SOURCE_DIR BUILD_DIR
set -eu
source=$1 build=$2
out=$("$source/tools/demo/demo.sh" "$build" 2>&1) || { printf '%s\n' "$out"; exit 1; }
printf '%s\n' "$out"
status=0

received=$(printf '%s\n' "$out" | sed -n 's/^device received: \(EventId .*\)/\1/p')
plain=$(printf '%s\n' "$received" | LC_ALL=C awk '{ print $2, length($0) }')
decoded=$(printf '%s\n' "$out" | grep '^{"accepted"' |
  sed -E 's/.*"bytes":([0-9]+),"eventId":([0-9]+),.*/\2 \1/')
expected_ids='1001 1002 1003 1004'
if [ "$(printf '%s\n' "$plain" | cut -d' ' -f1 | xargs)" != "$expected_ids" ] ||
  [ "$plain" != "$decoded" ]; then
  printf 'received (id, length):\n%s\ndecoded (id, bytes):\n%s\nexpected ids %s in both\n' \
    "$plain" "$decoded" "$expected_ids"
  status=1
fi
for shown in '"level":-25536' '"cold":1'; do
  [ "$(printf '%s\n' "$out" | grep -c -F "$shown")" -eq 2 ] ||
    { echo "not shown received and decoded: $shown"; status=1; }
done
printf '%s\n' "$out" | grep -A6 '^\$ vantrel-send 1006' | grep -qx 'device received: nothing' ||
  { echo "the refused input was not shown reaching nothing"; status=1; }
printf '%s\n' "$out" | grep -q '^Where this may surprise: %u keeps 16 bits as a signed value' ||
  { echo "no word on the surprising values"; status=1; }
exit "$status"
