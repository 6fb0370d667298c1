#!/bin/sh
# The suites that hold for the driver and the stand-in alike, against the driver: inside a guest
# that scripts/vm-run booted, as root from the repository's folder, with the module loaded from
# $ZOEV_MODULE (make test-kernel runs it through scripts/guest-suites):
#
#   tests/tools/run_against_driver.sh BUILD_DIR [--debug]
#
# The device contract, vantrel-read's cases and the library read back (tests/tools/
# EventDeviceTest.h, VANTREL_TEST_DEVICE=driver): each case loads the module afresh with the
# limits it needs, and leaves it loaded with its defaults. BUILD_DIR's programs run as they are,
# without a cross build's emulator: the guest is of their architecture. --debug (the debug
# kernel) runs the same suites, with KASAN, lockdep and kmemleak watching the driver meanwhile.
set -u

usage() {
  echo "usage: tests/tools/run_against_driver.sh BUILD_DIR [--debug]" >&2
  exit 2
}
die() {
  echo "run_against_driver: $*" >&2
  exit 1
}

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  usage
fi
[ $# -eq 1 ] || [ "$2" = --debug ] || usage
build=$1
programs="$build/tests/tools/zoev_device_test $build/tests/tools/vantrel_read_test
  $build/tests/tools/vantrel_read_hostile_test
  $build/tests/contract/DeviceReadBack_test"
for program in $programs; do
  [ -x "$program" ] || die "$program is not built (cmake --build $build)"
done
[ "$(id -u)" -eq 0 ] || die "must run as root, in a guest"
if [ -z "${ZOEV_MODULE:-}" ] || [ ! -r "$ZOEV_MODULE" ]; then
  die "ZOEV_MODULE must name the loaded zoev.ko"
fi
[ -c /dev/zoev ] || die "/dev/zoev is missing: is the module loaded?"

# vantrel-read's cases that never open the device (--input, --version, refused arguments) prove
# in a guest only what the host's run proved; one of them alone reads a line of 200 MiB.
off_device='-VantrelReadInput.*:VantrelReadVersion.*:*VantrelReadArguments.*'

status=0
for program in $programs; do
  echo "run_against_driver: $program"
  filter='*'
  [ "$(basename "$program")" != vantrel_read_test ] || filter=$off_device
  VANTREL_TEST_DEVICE=driver VANTREL_TOOL_EMULATOR="" "$program" --gtest_color=no \
    "--gtest_filter=$filter" || status=1
done
exit "$status"
