#!/bin/sh
# The installed tools: a full install puts zoevd, vantrel-send and vantrel-read into bin/ and their
# manual pages into share/man/, and they start from a prefix that is no system one and has been
# moved, with nothing in the environment pointing at it; the component `library` installs none of
# them, but the generator that its CMake package runs and the device's <vantrel/zoev.h>.
# usage: tools_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
. "$source/tests/install/install_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset LD_LIBRARY_PATH
status=0

prefix=$(staged_moved_install "$build" "$scratch")
tools="bin/zoevd bin/vantrel-send bin/vantrel-read share/man/man8/zoevd.8
  share/man/man1/vantrel-send.1 share/man/man1/vantrel-read.1"
for file in $tools; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; status=1; }
done
[ "$status" -eq 0 ] || exit 1

# shellcheck disable=SC2086 # the emulator's command (install_checks.sh) splits into words
out=$($run "$prefix/bin/zoevd" --namespace -- sh -c \
  "$run $prefix/bin/vantrel-send 1001 reason=installed && $run $prefix/bin/vantrel-read --json" 2>&1) || {
  printf 'the installed tools failed:\n%s\n' "$out"
  exit 1
}
printf '%s\n' "$out"
record=$(printf '%s\n' "$out" | grep '^EventId 1001 -t [0-9]* -paraList {"reason":"installed"}$') || {
  echo "the installed zoevd printed no record of the installed vantrel-send"
  exit 1
}
printf '%s\n' "$out" | grep -qx "$(printf '%s' "$record" | LC_ALL=C wc -c)" || {
  echo "vantrel-send did not print the record's length"
  exit 1
}
printf '%s\n' "$out" | grep -q '^{"accepted":[0-9]*,.*"paraList":{"reason":"installed"},"pid":[0-9]*,"ring":"[0-9a-f-]*","seq":1,' || {
  echo "the installed vantrel-read did not read the record back"
  exit 1
}

cmake --install "$build" --component library --prefix "$scratch/library" >/dev/null
find "$scratch/library" -name 'libvantrel.so.*' | grep -q . || { echo "library component: no library"; status=1; }
for file in $tools; do
  [ ! -e "$scratch/library/$file" ] || { echo "library component installs $file"; status=1; }
done
[ -f "$scratch/library/include/vantrel/zoev.h" ] || { echo "library component: no <vantrel/zoev.h>"; status=1; }
# The CMake package it installs offers vantrel_add_events(), which runs the generator.
[ -x "$scratch/library/bin/vantrel-gen" ] || { echo "library component: no bin/vantrel-gen"; status=1; }
[ -f "$scratch/library/share/man/man5/vantrel-schema.5" ] ||
  { echo "library component: no vantrel-schema(5)"; status=1; }
exit "$status"
