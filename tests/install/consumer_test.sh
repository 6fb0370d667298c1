#!/bin/sh
# Installs the build into a scratch prefix, moves the tree elsewhere (it must be relocatable),
# builds a consumer there with pkg-config alone and runs it against zoevd in a private namespace.
# usage: consumer_test.sh BUILD_DIR SOURCE_DIR ZOEVD
set -eu
build=$1 source=$2 zoevd=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/staged" >/dev/null
mv "$scratch/staged" "$scratch/moved"
pc=$(find "$scratch/moved" -name vantrel.pc)
[ -n "$pc" ] || { echo "no vantrel.pc installed"; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$pc")"
# shellcheck disable=SC2046
c++ -std=c++17 -o "$scratch/consumer" "$source/tests/install/consumer.cpp" \
  $(pkg-config --cflags --libs vantrel)

LD_LIBRARY_PATH="$(pkg-config --variable=libdir vantrel)" \
  "$zoevd" --namespace -- "$scratch/consumer" >"$scratch/out"
cat "$scratch/out"
grep -q '^reported [1-9][0-9]* bytes$' "$scratch/out"
grep -q '^EventId 4242 -t [0-9]* -paraList {"source":"consumer"}$' "$scratch/out"
