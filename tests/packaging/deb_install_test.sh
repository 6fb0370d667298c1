#!/bin/sh
# The built Debian packages at work (CI, after make deb; as root or with sudo): installs
# libvantrel1, libvantrel-dev and vantrel-tools with dpkg, builds the programs in examples/ with
# nothing but `pkg-config --cflags --libs vantrel` (and through the CMake package, with no path
# given, the declared-event programs with vantrel_add_events() and the installed vantrel-gen;
# with cargo, the Rust example crate),
# runs them under the installed `zoevd --namespace`, and checks what the device received; then
# reads records back with a reader built against the installed <vantrel/zoev.h> and with the
# installed vantrel-read.
# The packages are purged again on the way out, whatever happened: dpkg installs nothing else
# (their dependencies are the build's, present already), so the machine is left as it was.
# usage: deb_install_test.sh DEB_DIR
set -eu
source=$(cd "$(dirname "$0")/../.." && pwd)
debs=$(cd "$1" && pwd)
. "$source/tests/install/install_checks.sh"
packages="libvantrel1 libvantrel-dev vantrel-tools"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

for p in $packages; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    echo "$p is installed already: not touching it" >&2
    exit 1
  fi
done
scratch=$(mktemp -d)
trap '$sudo dpkg --purge $packages >/dev/null; rm -rf "$scratch"' EXIT

files=""
for p in $packages; do
  files="$files $(ls "$debs/${p}_"*.deb)"
done
# shellcheck disable=SC2086
$sudo dpkg -i $files >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; exit 1; }
echo "installed: $packages"

unset PKG_CONFIG_PATH LD_LIBRARY_PATH CMAKE_PREFIX_PATH
zoevd=$(command -v zoevd)
[ "$zoevd" = /usr/bin/zoevd ] || { echo "zoevd is not the installed one: $zoevd"; exit 1; }
gen=$(command -v vantrel-gen)
[ "$gen" = /usr/bin/vantrel-gen ] || { echo "vantrel-gen is not the installed one: $gen"; exit 1; }
man -w zoevd vantrel-send vantrel-read vantrel-gen vantrel-schema >/dev/null
# The unit that ships the records into the journal: installed, not enabled, and sound to systemd
# (its commands, its man pages, its settings).
unit=/lib/systemd/system/vantrel-read.service
[ -f "$unit" ] || { echo "$unit is not installed"; exit 1; }
verified=$(systemd-analyze verify "$unit" 2>&1) || { printf '%s\n' "$verified"; exit 1; }
[ -z "$verified" ] || { printf 'systemd-analyze verify %s:\n%s\n' "$unit" "$verified"; exit 1; }
if systemctl is-enabled vantrel-read.service >/dev/null 2>&1; then
  echo "vantrel-read.service is enabled by the package"
  exit 1
fi
# The installed generator runs from its own package, and gives what the tree's generator gives.
vantrel-gen generate "$source/examples/events/thermal.toml" -o "$scratch/generated"
diff -r "$source/examples/events/generated" "$scratch/generated"

cd "$scratch"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o report_c "$source/examples/report_c.c" \
  $(pkg-config --cflags --libs vantrel)
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror -o report_cpp "$source/examples/report_cpp.cpp" \
  $(pkg-config --cflags --libs vantrel)
check_example "$zoevd" ./report_c "$expected_report_c"
check_example "$zoevd" ./report_cpp "$expected_report_cpp"

if ! { cmake -S "$source/examples" -B examples && cmake --build examples; } >cmake.log 2>&1; then
  cat cmake.log
  exit 1
fi
check_example "$zoevd" examples/report_c "$expected_report_c"
check_example "$zoevd" examples/report_cpp "$expected_report_cpp"
check_example "$zoevd" examples/events_c "$expected_events_c"
check_example "$zoevd" examples/events_cpp "$expected_events_cpp"
# The Rust example crate, with cargo --offline and nothing but the installed vantrel-gen and
# vantrel.pc: it reports the C example's events, then the C++ one's, with the same values.
# Debian's toolchain where it is installed; CARGO and RUSTC name another.
[ -x /usr/bin/cargo ] && : "${CARGO:=/usr/bin/cargo}"
[ -x /usr/bin/rustc ] && : "${RUSTC:=/usr/bin/rustc}"
export RUSTC="${RUSTC:-rustc}"
if ! (cd "$source/examples/rust" &&
  CARGO_TARGET_DIR="$scratch/rust" "${CARGO:-cargo}" build --offline) >cargo.log 2>&1; then
  cat cargo.log
  exit 1
fi
check_example "$zoevd" rust/debug/events_rust \
  "$(printf '%s\n%s' "$expected_events_c" "$expected_events_cpp")"
echo "the installed packages build and run the examples"

# A reader of the device against the installed <vantrel/zoev.h>, and the installed vantrel-read,
# read back what the installed vantrel-send reported.
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o zoev_reader "$source/tests/install/zoev_reader.c" \
  $(pkg-config --cflags vantrel)
read_back=$("$zoevd" --namespace --output /dev/null -- sh -c \
  'vantrel-send 1001 reason=packaged >/dev/null && ./zoev_reader && vantrel-read --json 2>&1')
printf '%s\n' "$read_back"
printf '%s\n' "$read_back" | grep -qx '1 EventId 1001 -t [0-9]* -paraList {"reason":"packaged"}'
printf '%s\n' "$read_back" | grep -q '"paraList":{"reason":"packaged"},"pid":[0-9]*,"ring":"[0-9a-f-]*","seq":1,'
printf '%s\n' "$read_back" | grep -qx 'vantrel-read: 1 record, 0 with problems (0 problems), 0 lost'
echo "the installed header and vantrel-read read the records back"
