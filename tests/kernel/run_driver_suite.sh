#!/bin/sh
# The driver's suite, run inside a guest that scripts/vm-run booted, as root from the
# repository's folder, with the module loaded from $ZOEV_MODULE:
#
#   tests/kernel/run_driver_suite.sh BUILD_DIR [--debug]
#
# Runs the suite's programs from BUILD_DIR/tests/kernel/, which print each case's result.
# --debug, for the debug kernel, adds the stress phase and the injected allocation failures and
# then has kmemleak look for what the driver left behind. Any failing case, any leak of the
# driver's, and any BUG, WARNING, INFO (lockdep's reports among them), KASAN or UBSAN line in the
# kernel's log meanwhile fails the run. The module is left loaded with its defaults.
set -u

usage() {
  echo "usage: tests/kernel/run_driver_suite.sh BUILD_DIR [--debug]" >&2
  exit 2
}
die() {
  echo "run_driver_suite: $*" >&2
  exit 1
}

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  usage
fi
build=$1
debug=false
if [ $# -eq 2 ]; then
  [ "$2" = --debug ] || usage
  debug=true
fi

suite=$build/tests/kernel
programs="$suite/zoev_driver_test"
[ "$debug" = false ] || programs="$programs $suite/zoev_debug_test"
for program in $programs; do
  [ -x "$program" ] || die "$program is not built (cmake --build $build --target $(basename "$program"))"
done
[ "$(id -u)" -eq 0 ] || die "must run as root, in a guest"
if [ -z "${ZOEV_MODULE:-}" ] || [ ! -r "$ZOEV_MODULE" ]; then
  die "ZOEV_MODULE must name the loaded zoev.ko"
fi
[ -c /dev/zoev ] || die "/dev/zoev is missing: is the module loaded?"

kmemleak=/sys/kernel/debug/kmemleak
if [ "$debug" = true ]; then
  [ -d /sys/kernel/debug/failslab ] || mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
  [ -w "$kmemleak" ] || die "no $kmemleak: --debug needs the debug kernel"
fi

# The kernel's log from here on is the suite's.
mark="run_driver_suite: start $$"
echo "$mark" >/dev/kmsg

status=0
for program in $programs; do
  echo "run_driver_suite: $program"
  "$program" --gtest_color=no || status=1
done

if [ "$(cat /sys/module/zoev/parameters/buffer_kib 2>/dev/null)" != 1024 ] ||
  [ "$(cat /sys/module/zoev/parameters/max_record 2>/dev/null)" != 65536 ]; then
  echo "run_driver_suite: loading the module with its defaults again" >&2
  rmmod zoev 2>/dev/null
  insmod "$ZOEV_MODULE" || { echo "run_driver_suite: insmod $ZOEV_MODULE failed" >&2; status=1; }
fi

if [ "$debug" = true ]; then
  # kmemleak reports a block only once it is 5 seconds old and unchanged since the scan before,
  # so it takes two scans. What they find outside the driver is the kernel's own business.
  sleep 6
  echo scan >"$kmemleak"
  echo scan >"$kmemleak"
  leaks=$(cat "$kmemleak")
  if printf '%s\n' "$leaks" | grep -q zoev; then
    echo "run_driver_suite: kmemleak found memory of the driver left behind:" >&2
    printf '%s\n' "$leaks" >&2
    status=1
  elif [ -n "$leaks" ]; then
    echo "run_driver_suite: kmemleak suspects memory outside the driver (left to the kernel log check):"
    printf '%s\n' "$leaks"
  fi
fi

log=$(dmesg | sed -n "/$mark/,\$p")
[ -n "$log" ] || log=$(dmesg)  # the mark fell out of a full log: read all of it
reports=$(printf '%s\n' "$log" |
  grep -E 'BUG:|WARNING:|INFO:|KASAN|UBSAN|general protection|Oops' || true)
if [ -n "$reports" ]; then
  echo "run_driver_suite: the kernel reported during the suite:" >&2
  printf '%s\n' "$log" >&2
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "run_driver_suite: passed"
else
  echo "run_driver_suite: FAILED" >&2
fi
exit "$status"
