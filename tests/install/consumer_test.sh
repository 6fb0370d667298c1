#!/bin/sh
# Installs the build into a scratch prefix, moves the tree elsewhere (it must be relocatable),
# builds a C++ and a C consumer there with pkg-config alone and runs them against zoevd in a
# private namespace; then a reader of the device built against the installed <vantrel/zoev.h>
# reads the C consumer's records back.
# usage: consumer_test.sh BUILD_DIR SOURCE_DIR ZOEVD
set -eu
build=$1 source=$2 zoevd=$3
. "$source/tests/install/install_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

prefix=$(staged_moved_install "$build" "$scratch")
PKG_CONFIG_PATH=$(pkg_config_dir "$prefix")
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
"$CXX" -std=c++17 -o "$scratch/consumer" "$source/tests/install/consumer.cpp" \
  $("$PKG_CONFIG" --cflags --libs vantrel)
# shellcheck disable=SC2046
"$CC" -std=c99 -o "$scratch/c_consumer" "$source/tests/install/consumer.c" \
  $("$PKG_CONFIG" --cflags --libs vantrel)
# shellcheck disable=SC2046
"$CC" -std=c99 -Wall -Wextra -Werror -o "$scratch/zoev_reader" \
  "$source/tests/install/zoev_reader.c" $("$PKG_CONFIG" --cflags vantrel)

export LD_LIBRARY_PATH="$("$PKG_CONFIG" --variable=libdir vantrel)"
# shellcheck disable=SC2086
$run "$zoevd" --namespace -- $run "$scratch/consumer" >"$scratch/out"
# shellcheck disable=SC2086
$run "$zoevd" --namespace -- $run "$scratch/c_consumer" >>"$scratch/out"
# shellcheck disable=SC2086
$run "$zoevd" --namespace --output /dev/null -- \
  sh -c "$run $scratch/c_consumer >/dev/null && $run $scratch/zoev_reader" >"$scratch/read"
cat "$scratch/out" "$scratch/read"
grep -q '^reported [1-9][0-9]* bytes$' "$scratch/out"
grep -q '^EventId 4242 -t [0-9]* -paraList {"source":"consumer"}$' "$scratch/out"
grep -q '^reported [1-9][0-9]* and [1-9][0-9]* bytes$' "$scratch/out"
grep -q '^EventId 4343 -t [0-9]* -paraList {"source":"c consumer"}$' "$scratch/out"
grep -q '^EventId 4444 -t [0-9]* -paraList {"count":2,"source":"c consumer"}$' "$scratch/out"
grep -q '^1 EventId 4343 -t [0-9]* -paraList {"source":"c consumer"}$' "$scratch/read"
grep -q '^2 EventId 4444 -t [0-9]* -paraList {"count":2,"source":"c consumer"}$' "$scratch/read"
