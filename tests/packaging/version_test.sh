#!/bin/sh
# The version is written once, in project(VERSION) of CMakeLists.txt: the library's file name and
# SONAME, vantrel.pc and the CMake package derive from it. The files that cannot derive it (the
# symbol map, shared with Android.bp, and Android.bp itself) must not carry a drifted copy, and
# debian/changelog, which must carry its own, must carry this one.
# usage: version_test.sh SOURCE_DIR VERSION LIBRARY
set -eu
source=$1 version=$2 library=$3
major=${version%%.*}
status=0

# The map's one version node names the major version.
nodes=$(sed -n 's/^\([A-Za-z0-9_]*\) *{.*/\1/p' "$source/libvantrel.map.txt")
if [ "$nodes" != "LIBVANTREL_$major" ]; then
  echo "libvantrel.map.txt: version node '$nodes', expected LIBVANTREL_$major"
  status=1
fi

# Android.bp names no version (the platform's libraries carry none); nothing else in the build
# files, headers or examples writes this one out.
if grep -n -E '[0-9]+\.[0-9]+' "$source/Android.bp"; then
  echo "Android.bp carries a version number"
  status=1
fi
if (cd "$source" && grep -rn -F "$version" cmake include examples libvantrel.map.txt); then
  echo "a copy of the version $version outside CMakeLists.txt"
  status=1
fi

# The Debian packages take their version from the changelog's latest entry (native: no revision).
changelog=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
if [ "$changelog" != "$version" ]; then
  echo "debian/changelog: version $changelog, expected $version (give it an entry for $version)"
  status=1
fi

# The built library: the full version in its file name, the major in its SONAME.
file=$(basename "$(readlink -f "$library")")
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$file" != "libvantrel.so.$version" ] || [ "$soname" != "libvantrel.so.$major" ]; then
  echo "library $file with SONAME $soname, expected libvantrel.so.$version and libvantrel.so.$major"
  status=1
fi

[ "$status" -eq 0 ] && echo "version $version: SONAME $soname, map node $nodes, debian/changelog $changelog"
exit "$status"
