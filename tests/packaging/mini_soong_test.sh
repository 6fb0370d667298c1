#!/bin/sh
# Builds libvantrel from Android.bp alone with Debian's mini-soong, checks that the library
# carries the SONAME and exports the listed symbols, then links the programs in examples/
# against it and runs them against a capture device; the device's tools, built from the same
# file, report a record there and read it back.
# usage: mini_soong_test.sh SOURCE_DIR ZOEVD VERSION LIBLOG_INCLUDE_DIR LIBLOG_LIBRARY_DIR
set -eu
source=$1 zoevd=$2 version=$3 liblog_include=$4 liblog_dir=$5
. "$source/tests/install/install_checks.sh"
command -v mini-soong >/dev/null || { echo "mini-soong missing: scripts/install-deps"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# What the platform file builds from, and nothing else: a missing source shows as a failure.
cp -R "$source/Android.bp" "$source/libvantrel.map.txt" "$source/include" "$source/src" \
  "$source/tools" "$scratch"
mkdir -p "$scratch/kernel"
cp -R "$source/kernel/include" "$scratch/kernel"
cd "$scratch"
# What the genrule vantrel-tools-version makes for the tools, which mini-soong does not run.
printf '#define VANTREL_VERSION "%s"\n' "$version" >vantrel_version.h
# mini-soong's own interpreter, which has its modules. It writes the target's library directory
# (DEB_HOST_MULTIARCH, as in a Debian cross build) into the makefile.
/usr/bin/python3 "$source/tests/packaging/run_mini_soong.py" -o soong.mk
# The makefile compiles with $(CC); its build flags follow DEB_HOST_ARCH, as in a Debian cross
# build. Soong knows where its modules' headers are; mini-soong asks for those outside the tree.
DEB_HOST_ARCH=$(dpkg-architecture -q DEB_HOST_ARCH ${DEB_HOST_MULTIARCH:+-t "$DEB_HOST_MULTIARCH"} 2>/dev/null)
export CC DEB_HOST_ARCH
make -f soong.mk build \
  CC="$CC" \
  libvantrel_soversion="$version" \
  libjsoncpp_INCLUDES="$("$PKG_CONFIG" --cflags jsoncpp)" \
  liblog_INCLUDES="-I$liblog_include" >make.log 2>&1 || { cat make.log; exit 1; }

soname=$(readelf -d libvantrel.so | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libvantrel.so.${version%%.*}" ] || { echo "SONAME $soname"; exit 1; }
"$source/scripts/abi" check-symbols "$scratch/libvantrel.so"

link="-L$scratch -lvantrel -Wl,-rpath-link,$liblog_dir"
# shellcheck disable=SC2086
"$CC" -std=c99 -Wall -Wextra -Werror -Iinclude -o report_c "$source/examples/report_c.c" $link
# shellcheck disable=SC2046,SC2086
"$CXX" -std=c++17 -Wall -Wextra -Werror -Iinclude $("$PKG_CONFIG" --cflags jsoncpp) \
  -o report_cpp "$source/examples/report_cpp.cpp" $link
# Unlike the CMake build, the platform's library carries no run path: on a device liblog is in
# the loader's default path, here it is not.
export LD_LIBRARY_PATH="$scratch:$liblog_dir"
check_example "$zoevd" "$scratch/report_c" "$expected_report_c"
check_example "$zoevd" "$scratch/report_cpp" "$expected_report_cpp"

# shellcheck disable=SC2086 # the emulator's command (install_checks.sh) splits into words
out=$($run "$zoevd" --namespace -- sh -c \
  "$run $scratch/vantrel-send 1001 reason=soong && $run $scratch/vantrel-read --json" 2>&1) || {
  printf 'the tools built by mini-soong failed:\n%s\n' "$out"
  exit 1
}
printf '%s\n' "$out" | grep -q '^{"accepted":[0-9]*,.*"paraList":{"reason":"soong"},"pid":[0-9]*,"ring":"[0-9a-f-]*","seq":1,' || {
  printf 'vantrel-read built by mini-soong did not read back what vantrel-send reported:\n%s\n' "$out"
  exit 1
}
echo "vantrel-send and vantrel-read: a record reported and read back"
