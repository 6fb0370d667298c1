#!/bin/sh
# make demo: reports events through each of libvantrel's entry points into zoevd, the stand-in
# for the event device, and shows what the device received. zoevd and every step run in a
# private mount namespace: nothing on the machine is mounted or created.
# usage: tools/demo/demo.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
zoevd="$build/tools/zoevd/zoevd"

# The state of the machine's /dev/zoev, as this shell sees it.
device_state() {
  if [ -e /dev/zoev ] || [ -L /dev/zoev ]; then
    ls -ld /dev/zoev
  else
    echo "no /dev/zoev"
  fi
  grep ' /dev/zoev ' /proc/self/mountinfo || true
}

# Shows a command as typed, then runs it; a refused event is part of the show.
step() {
  printf '\n$ %s\n' "$1"
  eval "$1" 2>&1 || echo "(exit status $?)"
}

if [ "${2:-}" = "--steps" ]; then
  PATH="$build/tools/send:$build/tools/demo:$PATH"
  echo "== JSON text: Vantrel::sendEvent(id, text)"
  step "vantrel-send 1001 '{\"reason\":\"boot\",\"attempt\":2,\"cold\":true}'"
  echo
  echo "== The setters, key by key: putString, putInt, putLong, putBool, putFloat, vectors, putZoEvent"
  step "vantrel-send 1002 reason=boot attempt:=2 uptime_ms:=5000000000 cold:=true ratio:=0.25 \
tags:='[\"radio\",\"wifi\"]' radio:='{\"band\":5,\"rssi\":-61}'"
  echo
  echo "== The C format string: sendEventVantrelF"
  step "vantrel-format-demo"
  echo
  echo "== A refused input: JSON text that is no object"
  step "vantrel-send 1006 '[1,2]'"
  exit 0
fi

before=$(device_state)
received=$(mktemp)
trap 'rm -f "$received"' EXIT

echo "== zoevd serves /dev/zoev in a private mount namespace; every step below runs inside it"
echo
status=0
"$zoevd" --namespace --json --output "$received" -- "$0" "$build" --steps || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: zoevd --namespace failed (exit status $status); see above" >&2
  exit 1
fi

echo
echo "== What /dev/zoev received, one JSON object per write (zoevd --json)"
cat "$received"
[ -s "$received" ] || { echo "demo: the device received nothing" >&2; exit 1; }

after=$(device_state)
if [ "$before" != "$after" ]; then
  printf 'demo: the machine'"'"'s /dev/zoev changed:\nbefore: %s\nafter:  %s\n' \
    "$before" "$after" >&2
  exit 1
fi
echo
echo "== The machine's /dev is as it was: $after"
