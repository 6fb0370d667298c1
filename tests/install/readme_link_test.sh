#!/bin/sh
# The link lines of docs/integration.md, run as written against an installed and moved libvantrel: the plain
# line's program cannot find the library under such a prefix (the document says so), the line with
# the run path gives one that reports an event, and so does the plain one with LD_LIBRARY_PATH.
# usage: readme_link_test.sh BUILD_DIR SOURCE_DIR ZOEVD
set -eu
build=$1 source=$2 zoevd=$3
. "$source/tests/install/install_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset LD_LIBRARY_PATH

readme_line() {
  line=$(grep -E "$1" "$source/docs/integration.md" | head -n 1)
  [ -n "$line" ] || { echo "docs/integration.md: no line matching $1" >&2; exit 1; }
  printf '%s\n' "$line"
}
# for_target LINE: LINE as a user of a cross toolchain types it: the target's compiler and
# pkg-config where the document names the host's, and the emulator before the program it built.
# On the host, LINE as written.
for_target() {
  if [ -z "$run" ]; then
    printf '%s\n' "$1"
    return
  fi
  printf '%s\n' "$1" |
    sed -e "s|^c++ |$CXX |" -e "s|\$(pkg-config |\$($PKG_CONFIG |g" -e "s| \./a\.out| $run ./a.out|g"
}
plain=$(readme_line '^c\+\+ -std=c\+\+17 app\.cpp [^#]*vantrel\)$')
with_rpath=$(readme_line '^c\+\+ -std=c\+\+17 app\.cpp .*-rpath')
run_plain=$(readme_line '^LD_LIBRARY_PATH=.* \./a\.out')
plain=$(for_target "$plain") with_rpath=$(for_target "$with_rpath") run_plain=$(for_target "$run_plain")

prefix=$(staged_moved_install "$build" "$scratch")
PKG_CONFIG_PATH=$(pkg_config_dir "$prefix")
export PKG_CONFIG_PATH
mkdir "$scratch/app"
cd "$scratch/app"
cp "$source/tests/install/consumer.cpp" app.cpp

reports() {
  # shellcheck disable=SC2086 # the emulator's command (install_checks.sh) splits into words
  out=$($run "$zoevd" --namespace -- sh -c "$1" 2>&1) || { printf '%s\n%s\n' "$1" "$out"; return 1; }
  printf '%s\n' "$out" | grep -q '^reported [1-9][0-9]* bytes$' || {
    printf '%s: no report\n%s\n' "$1" "$out"
    return 1
  }
  echo "ok: $1"
}

eval "$with_rpath"
reports "$run ./a.out"

rm a.out
eval "$plain"
# shellcheck disable=SC2086
if out=$($run ./a.out 2>&1) || ! printf '%s\n' "$out" | grep -q 'libvantrel.so.1: cannot open shared object file'; then
  printf 'the plain line'"'"'s program under %s started without LD_LIBRARY_PATH:\n%s\n' "$prefix" "$out"
  exit 1
fi
reports "$run_plain"
