#!/bin/sh
# Declared events in projects outside the library's tree, through an installed and moved
# package: a C-only project (vantrel_add_events with a BASELINE, Vantrel::vantrel not named by
# the project) and a C++14 one (vantrel_add_events_library, linked by two programs). Each builds,
# its programs report under zoevd --schema with the registry the target's property names, and
# the records arrive named, without problems; a BASELINE whose records the schema misreads fails
# the build with check's line.
# usage: events_consumers_test.sh BUILD_DIR SOURCE_DIR ZOEVD
set -eu
build=$1 source=$2 zoevd=$3
. "$source/tests/install/install_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

prefix=$(staged_moved_install "$build" "$scratch")

configure_and_build() {  # PROJECT: into $scratch/PROJECT, its build log in $scratch/PROJECT.log
  if ! { cmake -S "$source/tests/install/$1" -B "$scratch/$1" -DCMAKE_PREFIX_PATH="$prefix" &&
    cmake --build "$scratch/$1"; } >"$scratch/$1.log" 2>&1; then
    cat "$scratch/$1.log"
    echo "$1: the project did not build"
    exit 1
  fi
}

# reports PROJECT PROGRAM WHO: PROGRAM's one record, named "paged" and without problems.
reports() {
  registry=$(cat "$scratch/$1/registries.txt")
  [ -f "$registry" ] || { echo "$1: no registry at '$registry'"; exit 1; }
  # shellcheck disable=SC2086 # the emulator's command (install_checks.sh) splits into words
  out=$($run "$zoevd" --namespace --json --schema "$registry" -- $run "$scratch/$1/$2" 2>&1) || {
    printf '%s/%s failed:\n%s\n' "$1" "$2" "$out"
    exit 1
  }
  printf '%s\n' "$out" | grep -q "\"event\":\"paged\",\"eventId\":4101,\"paraList\":{$3}," || {
    printf '%s/%s: no record of paged with {%s}:\n%s\n' "$1" "$2" "$3" "$out"
    exit 1
  }
  if printf '%s\n' "$out" | grep -q '"problems"'; then
    printf '%s/%s: the record has problems:\n%s\n' "$1" "$2" "$out"
    exit 1
  fi
  echo "$1/$2: reported, named paged"
}

configure_and_build events_c
reports events_c pager '"attempt":2,"who":"ann"'
if cmake --build "$scratch/events_c" --target pager_breaks_v0 >"$scratch/v0.log" 2>&1 ||
  ! grep -q 'event paged: parameter who: max_bytes tightened from 16 to 8' "$scratch/v0.log"; then
  cat "$scratch/v0.log"
  echo "events_c: the build against a baseline the schema misreads did not fail with check's line"
  exit 1
fi
echo "events_c: a misread baseline fails the build"

configure_and_build events_cpp14
reports events_cpp14 first '"who":"first"'
reports events_cpp14 second '"who":"second"'
generated=$(grep -c 'Generating the report functions' "$scratch/events_cpp14.log" || true)
[ "$generated" -eq 1 ] || {
  cat "$scratch/events_cpp14.log"
  echo "events_cpp14: the events were generated $generated times, not once"
  exit 1
}
