#!/bin/sh
# Configures and builds the examples/ project against an installed and moved libvantrel, found
# through its CMake package or through vantrel.pc, and runs its C and C++ programs against a
# capture device, and the Rust example crate against the same install. The programs run as
# built: the link alone must find the installed library.
# usage: examples_test.sh BUILD_DIR SOURCE_DIR ZOEVD VERSION find_package|pkg-config
set -eu
build=$1 source=$2 zoevd=$3 version=$4 how=$5
. "$source/tests/install/install_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

prefix=$(staged_moved_install "$build" "$scratch")
case $how in
  find_package)
    set -- -DCMAKE_PREFIX_PATH="$prefix"
    found="libvantrel $version from its CMake package"
    ;;
  pkg-config)
    PKG_CONFIG_PATH=$(pkg_config_dir "$prefix")
    export PKG_CONFIG_PATH
    set -- -DVANTREL_EXAMPLES_WITH_PKGCONFIG=ON
    found="libvantrel $version from pkg-config"
    ;;
  *) echo "usage: examples_test.sh BUILD_DIR SOURCE_DIR ZOEVD VERSION find_package|pkg-config"; exit 2 ;;
esac

if ! cmake -S "$source/examples" -B "$scratch/examples" "$@" >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log"
  exit 1
fi
grep -F -- "-- $found" "$scratch/configure.log" || {
  cat "$scratch/configure.log"
  echo "expected: $found"
  exit 1
}
cmake --build "$scratch/examples" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }

check_example "$zoevd" "$scratch/examples/report_c" "$expected_report_c"
check_example "$zoevd" "$scratch/examples/report_cpp" "$expected_report_cpp"
# vantrel_add_events() comes with the CMake package, and with it the installed generator.
if [ "$how" = find_package ]; then
  check_example "$zoevd" "$scratch/examples/events_c" "$expected_events_c"
  check_example "$zoevd" "$scratch/examples/events_cpp" "$expected_events_cpp"
  # The Rust example reports the C example's events, then the C++ one's, with the same values:
  # the records are theirs but for the time stamp. Natively only, with cargo --offline against
  # the install's vantrel.pc and vantrel-gen (CARGO and RUSTC name the toolchain).
  if [ -z "${VANTREL_RUN:-}" ]; then
    (
      cd "$source/examples/rust"
      PATH="$prefix/bin:$PATH" PKG_CONFIG_PATH=$(pkg_config_dir "$prefix") \
        CARGO_TARGET_DIR="$scratch/rust" "${CARGO:-cargo}" build --offline --quiet
    ) >"$scratch/rust.log" 2>&1 || { cat "$scratch/rust.log"; exit 1; }
    check_example "$zoevd" "$scratch/rust/debug/events_rust" \
      "$(printf '%s\n%s' "$expected_events_c" "$expected_events_cpp")"
  fi
fi
