# Shared by the install and packaging checks; sourced, not run.

# The target's tools, from the environment the build gives the checks: compilers and pkg-config,
# and in a cross build the emulator that runs what they build (VANTREL_RUN, empty on the host).
CC=${CC:-cc}
CXX=${CXX:-c++}
PKG_CONFIG=${PKG_CONFIG:-pkg-config}
run=${VANTREL_RUN:-}

# staged_moved_install BUILD_DIR SCRATCH: installs BUILD_DIR under SCRATCH, then moves the tree
# (an install must work wherever it ends up) and prints its new prefix.
staged_moved_install() {
  cmake --install "$1" --prefix "$2/staged" >/dev/null
  mv "$2/staged" "$2/moved"
  echo "$2/moved"
}

# pkg_config_dir PREFIX: the folder of the vantrel.pc installed under PREFIX, for
# PKG_CONFIG_PATH; fails saying so when there is none.
pkg_config_dir() {
  pc=$(find "$1" -name vantrel.pc)
  [ -n "$pc" ] || { echo "no vantrel.pc installed under $1" >&2; return 1; }
  dirname "$pc"
}

# The records the programs in examples/ write, in order, with the timestamp as T.
expected_report_c='EventId 7001 -t T -paraList {"source":"example-c"}
EventId 7002 -t T -paraList {"attempt":2,"source":"example-c"}
EventId 7003 -t T -paraList {"retries":3}'
expected_report_cpp='EventId 7101 -t T -paraList {"source":"example-cpp"}
EventId 7102 -t T -paraList {"attempt":2,"cold":1,"source":"example-cpp"}'
# And those of the declared-event programs, through their generated functions.
expected_events_c='EventId 1200101 -t T -paraList {"cause":1,"level":2,"sensor":"cpu0","temp_mc":78500,"user_visible":0}
EventId 1200102 -t T -paraList {"duration_ms":30000,"recovered":1}'
expected_events_cpp='EventId 1200101 -t T -paraList {"cause":3,"level":5,"temp_mc":80125,"user_visible":1}
EventId 1200103 -t T -paraList {"fan":1,"mode":0,"rpm":0.5}'

# check_example ZOEVD PROGRAM EXPECTED: runs an example program against zoevd in a private
# namespace.
# The device must have received exactly EXPECTED, and each result the program printed ("<call>
# <result>", one line per report) must be the byte length of its record.
check_example() {
  # shellcheck disable=SC2086
  out=$($run "$1" --namespace -- $run "$2") || { printf '%s failed:\n%s\n' "$2" "$out"; return 1; }
  records=$(printf '%s\n' "$out" | grep '^EventId ' || true)
  got=$(printf '%s\n' "$records" | sed -E 's/^(EventId [0-9]+ -t )[0-9]+ /\1T /')
  results=$(printf '%s\n' "$out" | grep -v '^EventId ' | awk '{ print $2 }')
  lengths=$(printf '%s\n' "$records" | LC_ALL=C awk '{ print length($0) }')
  if [ "$got" != "$3" ] || [ "$results" != "$lengths" ]; then
    printf '%s: unexpected reports.\n--- expected records\n%s\n--- output\n%s\n' "$2" "$3" "$out"
    return 1
  fi
  echo "$(basename "$2"): $(printf '%s\n' "$records" | wc -l) events reported"
}
