#!/bin/sh
# The generated code on its own, of the example and of tests/gen/data/corners.toml: laid out as
# the committed .clang-format lays it out, the C header valid C99 under -pedantic, both headers
# and the sources clean C++17 under -Wall -Wextra -Werror, and clang-tidy clean with the
# committed .clang-tidy; the Rust module laid out as rustfmt lays it out and free of warnings
# (RUSTC names the compiler, Debian's by default, and its rustfmt beside it).
# usage: generated_code_test.sh VANTREL_GEN SOURCE_DIR CC CXX
set -eu
gen=$1 source=$2 cc=$3 cxx=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
strict="-Wall -Wextra -Wconversion -Wsign-conversion -Werror"
rustc=${RUSTC:-}
[ -n "$rustc" ] || { [ -x /usr/bin/rustc ] && rustc=/usr/bin/rustc; } || rustc=$(command -v rustc)
rustfmt=$(dirname "$rustc")/rustfmt

check_schema() {
  schema=$1 component=$2
  out=$scratch/$component
  # Bounded in time, as every generator run of the tests is.
  timeout 60 python3 "$gen" generate "$schema" -o "$out" || { status=1; return; }
  for file in "$out/${component}_events.h" "$out/${component}_events.hpp" \
      "$out/${component}_events.cpp"; do
    if ! clang-format --style="file:$source/.clang-format" "$file" | diff -u "$file" - >&2; then
      echo "$(basename "$file"): not laid out as clang-format lays it out"
      status=1
    fi
  done
  # Each header alone in a translation unit of its own language.
  printf '#include "%s_events.h"\n' "$component" >"$scratch/c_header.c"
  printf '#include "%s_events.h"\n' "$component" >"$scratch/c_header.cpp"
  printf '#include "%s_events.hpp"\n' "$component" >"$scratch/cpp_header.cpp"
  # shellcheck disable=SC2086
  "$cc" -std=c99 $strict -pedantic -I"$out" -c "$scratch/c_header.c" -o "$scratch/c.o" || status=1
  for unit in "$scratch/c_header.cpp" "$scratch/cpp_header.cpp" "$out/${component}_events.cpp"; do
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 $strict -I"$out" -I"$source/include" -c "$unit" -o "$scratch/u.o" || status=1
  done
  rust=$out/${component}_events.rs
  if ! "$rustfmt" --edition 2021 --check "$rust" >&2; then
    echo "$(basename "$rust"): not laid out as rustfmt lays it out"
    status=1
  fi
  printf 'pub mod %s {\n    include!("%s");\n}\n' "$component" "$rust" >"$scratch/lib.rs"
  "$rustc" --edition 2021 --crate-type lib -D warnings -o "$scratch/lib.rlib" "$scratch/lib.rs" ||
    status=1
  if ! clang-tidy --quiet --config-file="$source/.clang-tidy" --header-filter="${component}_events" \
      "$out/${component}_events.cpp" -- -std=c++17 -I"$out" -I"$source/include" \
      >"$scratch/tidy.log" 2>&1; then
    cat "$scratch/tidy.log"
    echo "clang-tidy findings in the code generated from $schema"
    status=1
  fi
}

check_schema "$source/examples/events/thermal.toml" thermal
check_schema "$source/tests/gen/data/corners.toml" edge

[ "$status" -eq 0 ] && echo "generated code: formatted, strict C99, C++17 and Rust, clang-tidy clean"
exit "$status"
