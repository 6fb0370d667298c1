#!/bin/sh
# make demo's show, with the programs of this build: every record the steps report is shown as the
# device received it and again decoded, the decoded one the same write (its id and its length),
# the refused input reaches the device not at all, and the surprising values are explained. The
# declared events arrive named, as their generated functions wrote them and with no problem, and
# the record that breaks its declaration has each of its problems flagged; at the end vantrel-read
# reads the same three back from the device, in order, stamped, named and checked alike.
# usage: demo_test.sh SOURCE_DIR BUILD_DIR
set -eu
source=$1 build=$2
out=$("$source/tools/demo/demo.sh" "$build" 2>&1) || { printf '%s\n' "$out"; exit 1; }
printf '%s\n' "$out"
status=0

received=$(printf '%s\n' "$out" | sed -n 's/^device received: \(EventId .*\)/\1/p')
plain=$(printf '%s\n' "$received" | LC_ALL=C awk '{ print $2, length($0) }')
decoded=$(printf '%s\n' "$out" | grep '^{"accepted"' |
  sed -E 's/.*"bytes":([0-9]+),(.*,)?"eventId":([0-9]+),.*/\3 \1/')
expected_ids='1001 1002 1003 1004 1200101 1200103 1200101'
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

# Decoded against the registry: each record once, named, with exactly these problems.
for named in \
  '"event":"throttle_started","eventId":1200101,"paraList":{"cause":3,"level":3,"sensor":"skin-therm","temp_mc":81250,"user_visible":1},"timestamp":' \
  '"event":"fan_state","eventId":1200103,"paraList":{"fan":1,"mode":0,"rpm":950.0},"timestamp":' \
  '"event":"throttle_started","eventId":1200101,"paraList":{"cause":1,"level":"high","user_visible":0},"problems":["level: short expected, found a string (\"high\")","temp_mc: missing (a required int)"],"timestamp":'; do
  [ "$(printf '%s\n' "$out" | grep -c -F "$named")" -eq 1 ] ||
    { echo "not decoded once, named as declared: $named"; status=1; }
done
printf '%s\n' "$out" | grep -qx 'zoevd: 3 records, 1 with problems (2 problems)' ||
  { echo "no tally of the declared records and their problems"; status=1; }

# Read back: the declared records in the order written, sequence numbers from 1, each with the
# writer's ids and the time it was stored, named, the broken one with its problems.
read_back=$(printf '%s\n' "$out" | sed -n 's/^read back: \({.*\)/\1/p' |
  sed -E 's/.*"event":"([a-z_]+)",.*"paraList":(\{[^}]*\}),"pid":[0-9]+,("problems":\[[^]]*\],)?("ring":"[0-9a-f-]+",)?"seq":([0-9]+),"tid":[0-9]+,"time_ns":[0-9]+,.*/\5 \1 \2\3/')
expected_read_back='1 throttle_started {"cause":3,"level":3,"sensor":"skin-therm","temp_mc":81250,"user_visible":1}
2 fan_state {"fan":1,"mode":0,"rpm":950.0}
3 throttle_started {"cause":1,"level":"high","user_visible":0}"problems":["level: short expected, found a string (\"high\")","temp_mc: missing (a required int)"],'
if [ "$read_back" != "$expected_read_back" ]; then
  printf 'read back (seq, event, parameters, problems):\n%s\nexpected:\n%s\n' "$read_back" \
    "$expected_read_back"
  status=1
fi
printf '%s\n' "$out" |
  grep -qx 'read back: vantrel-read: 3 records, 1 with problems (2 problems), 0 lost' ||
  { echo "no tally of the records read back"; status=1; }
exit "$status"
