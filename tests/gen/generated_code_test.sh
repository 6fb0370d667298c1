#!/bin/sh
# The example's generated code on its own: laid out as the committed .clang-format lays it out,
# the C header valid C99 under -pedantic, both headers and the sources clean C++17 under
# -Wall -Wextra -Werror, and clang-tidy clean with the committed .clang-tidy.
# usage: generated_code_test.sh VANTREL_GEN SOURCE_DIR CC CXX
set -eu
gen=$1 source=$2 cc=$3 cxx=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=$scratch/generated
python3 "$gen" generate "$source/examples/events/thermal.toml" -o "$out"
status=0

for file in "$out"/thermal_events.h "$out"/thermal_events.hpp "$out"/thermal_events.cpp; do
  if ! clang-format --style="file:$source/.clang-format" "$file" | diff -u "$file" - >&2; then
    echo "$(basename "$file"): not laid out as clang-format lays it out"
    status=1
  fi
done

# Each header alone in a translation unit of its own language.
printf '#include "thermal_events.h"\n' >"$scratch/c_header.c"
printf '#include "thermal_events.h"\n' >"$scratch/c_header.cpp"
printf '#include "thermal_events.hpp"\n' >"$scratch/cpp_header.cpp"
strict="-Wall -Wextra -Werror"
"$cc" -std=c99 $strict -pedantic -I"$out" -c "$scratch/c_header.c" -o "$scratch/c.o" || status=1
for unit in "$scratch/c_header.cpp" "$scratch/cpp_header.cpp" "$out/thermal_events.cpp"; do
  "$cxx" -std=c++17 $strict -I"$out" -I"$source/include" -c "$unit" -o "$scratch/u.o" || status=1
done

if ! clang-tidy --quiet --config-file="$source/.clang-tidy" --header-filter='thermal_events' \
    "$out/thermal_events.cpp" -- -std=c++17 -I"$out" -I"$source/include" >"$scratch/tidy.log" 2>&1; then
  cat "$scratch/tidy.log"
  echo "clang-tidy findings in the generated code"
  status=1
fi

[ "$status" -eq 0 ] && echo "generated code: formatted, strict C99 and C++17, clang-tidy clean"
exit "$status"
