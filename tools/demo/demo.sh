#!/bin/sh
# make demo: reports events through each of libvantrel's entry points into zoevd, the stand-in
# for the event device, and shows each record as the device received it, then decoded; then
# declared events, through the functions vantrel-gen generated from examples/events/thermal.toml,
# decoded against the example's registry, which names each record and flags one that breaks its
# declaration; and last those records read back from the device's ring by vantrel-read, with what
# the device stamped on each. zoevd and every step run in a private mount namespace: nothing on
# the machine is mounted or created.
#
#   tools/demo/demo.sh --build BUILD_DIR   builds the library, the tools and the demo's program
#                                          alone into BUILD_DIR (one line per step; the build's
#                                          output goes to BUILD_DIR/demo-build.log), then shows
#   tools/demo/demo.sh BUILD_DIR           shows, with the programs of a build made already
#
# The programs of a cross build run under its emulator, given as VANTREL_RUN (as the tests do).
#
# A step is one call of `step` in steps() or declared_steps() below: a title, then the command as
# typed.
set -eu
source=$(cd "$(dirname "$0")/../.." && pwd)
run=${VANTREL_RUN:-}

# The demo's own steps. Each runs inside zoevd's namespace, with the tools on PATH.
steps() {
  step "JSON text: Vantrel::sendEvent(id, text)" \
    "vantrel-send 1001 '{\"reason\":\"boot\",\"attempt\":2,\"cold\":true}'"
  step "The setters, key by key: putString, putInt, putLong, putBool, putFloat, vectors, putZoEvent" \
    "vantrel-send 1002 reason=boot attempt:=2 uptime_ms:=5000000000 cold:=true ratio:=0.25 \
tags:='[\"radio\",\"wifi\"]' radio:='{\"band\":5,\"rssi\":-61}'"
  step "The C format string: sendEventVantrelF" \
    "vantrel-format-demo"
  step "A refused input: JSON text that is no object" \
    "vantrel-send 1006 '[1,2]'"
}

# The declared events' steps, decoded against the example's registry; then, while zoevd still
# holds them, the records read back through the read protocol, kept for the end of the show.
declared_steps() {
  step "Declared events: the C functions generated from examples/events/thermal.toml" \
    "vantrel-events-demo"
  step "A record that breaks its declaration: level is declared a short, and temp_mc is required" \
    "vantrel-send 1200101 cause:=1 level=high user_visible:=0"
  vantrel-read --json --schema "$DEMO_REGISTRY" >"$DEMO_READ_BACK" 2>&1 ||
    echo "(vantrel-read: exit status $?)" >>"$DEMO_READ_BACK"
}

# step TITLE COMMAND: shows the command as typed and runs it (a refused event is part of the
# show), then each record the device received meanwhile, as it came. zoevd prints on a thread of
# its own, so the records come from the device's ring, which holds each before its write returns:
# vantrel-read's plain lines without their stamps (sequence number, time, pid, tid, uid).
step() {
  printf '\n== %s\n$ %s\n' "$1" "$2"
  before=$(vantrel-read 2>/dev/null | wc -l)
  eval "$2" 2>&1 || echo "(exit status $?)"
  records=$(vantrel-read 2>/dev/null | tail -n +"$((before + 1))" | cut -d' ' -f6-)
  if [ -n "$records" ]; then
    printf '%s\n' "$records" | sed 's/^/device received: /'
  else
    echo "device received: nothing"
  fi
}

# build BUILD_DIR: configures and builds what the demo runs, and nothing else.
build() {
  log=$1/demo-build.log
  mkdir -p "$1"
  echo "demo: configuring $1 without the tests and benchmarks (log: $log)"
  quietly "$log" cmake -S "$source" -B "$1" -DBUILD_TESTING=OFF -DVANTREL_BENCH=OFF
  echo "demo: building libvantrel, zoevd, vantrel-send, vantrel-read, vantrel-format-demo and" \
    "vantrel-events-demo"
  quietly "$log" cmake --build "$1" -j "${JOBS:-$(nproc)}" \
    --target vantrel zoevd vantrel-send vantrel-read vantrel-format-demo vantrel-events-demo
}

# quietly LOG COMMAND...: appends COMMAND's output to LOG, and shows it only if COMMAND fails.
quietly() {
  log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "demo: '$*' failed; the whole log is $log" >&2
    exit 1
  fi
}

# programs BUILD_DIR SCRATCH: the directories where the steps find the build's programs by name:
# the build's own, or under an emulator one in SCRATCH whose scripts run each through it.
programs() {
  if [ -z "$run" ]; then
    echo "$1/tools/send:$1/tools/read:$1/tools/demo"
    return
  fi
  mkdir "$2/bin"
  for program in "$1/tools/send/vantrel-send" "$1/tools/read/vantrel-read" \
      "$1/tools/demo/vantrel-format-demo" "$1/tools/demo/vantrel-events-demo"; do
    printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$run" "$program" >"$2/bin/${program##*/}"
    chmod +x "$2/bin/${program##*/}"
  done
  echo "$2/bin"
}

# The state of the machine's /dev/zoev, as this shell sees it.
device_state() {
  if [ -e /dev/zoev ] || [ -L /dev/zoev ]; then
    ls -ld /dev/zoev
  else
    echo "no /dev/zoev"
  fi
  grep ' /dev/zoev ' /proc/self/mountinfo || true
}

# show STEPS TITLE [ZOEVD_OPTION...]: runs the steps of the function STEPS in zoevd's namespace,
# then writes each record received once more into a zoevd that decodes it (zoevd --json with the
# options given), under TITLE.
show() {
  steps=$1 title=$2
  shift 2
  : >"$DEMO_RECEIVED"
  status=0
  # shellcheck disable=SC2086 # the emulator's command splits into words
  $run "$zoevd" --namespace --output "$DEMO_RECEIVED" -- "$0" --steps "$steps_path" "$steps" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "demo: zoevd --namespace failed (exit status $status); see above" >&2
    exit 1
  fi
  [ -s "$DEMO_RECEIVED" ] || { echo "demo: the device received nothing" >&2; exit 1; }

  echo
  echo "== $title"
  # shellcheck disable=SC2016,SC2086 # the inner shell expands $record; the emulator's words split
  $run "$zoevd" --namespace --json "$@" -- sh -c '
    while IFS= read -r record; do
      printf "%s" "$record" | dd of=/dev/zoev bs=1M iflag=fullblock status=none
    done' <"$DEMO_RECEIVED"
}

if [ "${1:-}" = "--steps" ]; then
  PATH="$2:$PATH"
  "$3"
  exit 0
fi
if [ "${1:-}" = "--build" ]; then
  build "$2"
  shift
fi
[ $# -eq 1 ] || { echo "usage: tools/demo/demo.sh [--build] BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
zoevd="$build/tools/zoevd/zoevd"

before=$(device_state)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DEMO_RECEIVED=$scratch/received
DEMO_READ_BACK=$scratch/read-back
: >"$DEMO_RECEIVED"
export DEMO_RECEIVED DEMO_READ_BACK
steps_path=$(programs "$build" "$scratch")

echo "== zoevd serves /dev/zoev in a private mount namespace; every step below runs inside it"
show steps "The same records decoded, one JSON object per write (zoevd --json)"
echo "Where this may surprise: %u keeps 16 bits as a signed value (40000 arrives as -25536), and" \
  "putBool stores 1 or 0 (cold:=true arrives as 1, where JSON text keeps true)."

# The example's registry, as vantrel_add_events() generated it for the demo's program.
DEMO_REGISTRY=$build/tools/demo/vantrel_events/vantrel-events-demo/thermal_events.registry.json
export DEMO_REGISTRY
echo
echo "== Declared events: zoevd serves /dev/zoev again, in a namespace of its own"
show declared_steps \
  "The same records decoded against the example's registry: each named, what breaks its declaration flagged (zoevd --json --schema thermal_events.registry.json)" \
  --schema "$DEMO_REGISTRY"

echo
echo "== The same records read back from the device, as the driver's readers get them: each with"
echo "   its sequence number, time and writer's ids, named and checked (in zoevd's namespace, as root)"
echo '$ vantrel-read --json --schema thermal_events.registry.json'
sed 's/^/read back: /' "$DEMO_READ_BACK"

after=$(device_state)
if [ "$before" != "$after" ]; then
  printf 'demo: the machine'"'"'s /dev/zoev changed:\nbefore: %s\nafter:  %s\n' \
    "$before" "$after" >&2
  exit 1
fi
echo
echo "== The machine's /dev is as it was: $after"
