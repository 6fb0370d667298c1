#!/bin/sh
# A find_package(Vantrel) pointed at the build tree, both ways a user points it there
# (CMAKE_PREFIX_PATH and Vantrel_DIR): it must find nothing, or a package whose target exists.
# A package config without targets made such a project fail later, at its first link.
# usage: build_tree_package_test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(build_tree_consumer LANGUAGES CXX)
find_package(Vantrel CONFIG QUIET)
if(Vantrel_FOUND AND NOT TARGET Vantrel::vantrel)
  message(FATAL_ERROR "found ${Vantrel_CONFIG} without the target Vantrel::vantrel")
endif()
message(STATUS "Vantrel_FOUND=${Vantrel_FOUND}")
CMAKE
for how in "-DCMAKE_PREFIX_PATH=$build" "-DVantrel_DIR=$build"; do
  rm -rf "$scratch/b"
  cmake -S "$scratch" -B "$scratch/b" "$how" >"$scratch/log" 2>&1 || {
    echo "with $how:"
    cat "$scratch/log"
    exit 1
  }
  echo "ok: $how: $(grep -o 'Vantrel_FOUND=.*' "$scratch/log")"
done
