#!/bin/sh
# zoev-dkms at work (CI, after make deb; as root or with sudo): installs the package with dpkg,
# has `dkms build` build zoev.ko for Debian's kernel against the headers of
# linux-headers-amd64, and boots a guest of that kernel with the module DKMS built
# (scripts/vm-run --module): it must be the module that loads, and give back what a writer
# without privileges wrote, stamped with that writer's uid. Then the package is purged and what
# DKMS keeps after a purge removed, and the test fails unless /usr/src, /var/lib/dkms and that
# kernel's module folder are as they were. Nothing is loaded into this machine's kernel.
# usage: dkms_install_test.sh DEB_DIR
set -eu
source=$(cd "$(dirname "$0")/../.." && pwd)
debs=$(cd "$1" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

"$source/scripts/install-deps" kernel
read -r release _ <"$source/build-kernel/amd64/release"
deb=$(ls "$debs"/zoev-dkms_*_all.deb)
version=$(dpkg-deb -f "$deb" Version)
if dpkg-query -W -f='${Status}' zoev-dkms 2>/dev/null | grep -q "ok installed" ||
  [ -e /var/lib/dkms/zoev ]; then
  echo "zoev-dkms or a zoev module of DKMS is installed already: not touching it" >&2
  exit 1
fi

scratch=$(mktemp -d)
modules=/lib/modules/$release
state() {
  find /usr/src /var/lib/dkms "$modules" 2>/dev/null | sort
}
state >"$scratch/before"
# Purges the package, then removes what DKMS made on the way and keeps: the depmod files of a
# kernel that had none, and the signing key it creates on its first build.
restore() {
  $sudo dpkg --purge zoev-dkms >>"$scratch/dpkg.log" 2>&1 || cat "$scratch/dpkg.log" >&2
  state | comm -13 "$scratch/before" - | grep -E "^($modules|/var/lib/dkms)/" | sort -r |
    while read -r path; do
      $sudo rm -rf "$path"
    done
}
trap 'restore; rm -rf "$scratch"' EXIT

$sudo dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; exit 1; }
echo "installed: zoev-dkms $version, sources in /usr/src/zoev-$version"
[ -f "/usr/src/zoev-$version/dkms.conf" ] || { echo "no /usr/src/zoev-$version/dkms.conf"; exit 1; }

# The package's own set-up may have built it for this kernel already: build it anew.
$sudo dkms build -m zoev -v "$version" -k "$release" --force >"$scratch/dkms.log" 2>&1 ||
  { cat "$scratch/dkms.log"; exit 1; }
ko=/var/lib/dkms/zoev/$version/$release/$(uname -m)/module/zoev.ko
[ -f "$ko" ] || { cat "$scratch/dkms.log"; echo "dkms build left no $ko"; exit 1; }
vermagic=$(/sbin/modinfo -F vermagic "$ko")
case $vermagic in
  "$release "*) ;;
  *) echo "$ko is built for '$vermagic', not $release"; exit 1 ;;
esac
build_id=$(readelf -n "$ko" | sed -n 's/.*Build ID: *//p')
echo "dkms build: $ko for $release, build ID $build_id"

# In the guest: the loaded module is the one DKMS built, a writer without privileges gets its
# record stored, and root reads it back, stamped with the writer's uid (nobody, 65534).
cd "$scratch"
cat >guest-check.sh <<'EOF'
set -eu
loaded=$(tail -c 20 /sys/module/zoev/notes/.note.gnu.build-id | od -A n -t x1 | tr -d ' \n')
[ "$loaded" = "$1" ] || { echo "the loaded zoev has build ID '$loaded', not $1"; exit 1; }
su -s /bin/sh nobody -c 'printf dkms-record >/dev/zoev'
dd if=/dev/zoev of=record bs=4096 count=1 2>/dev/null
size=$(wc -c <record)
text=$(tail -c 11 record)
uid=$(od -A n -t u4 -j 32 -N 4 record | tr -d ' ')
echo "guest: a record of $size bytes, '$text', from uid $uid"
[ "$size" -eq 51 ] && [ "$text" = dkms-record ] && [ "$uid" -eq 65534 ]
EOF
"$source/scripts/vm-run" --arch amd64 --module "$ko" -- sh guest-check.sh "$build_id"

restore
trap 'rm -rf "$scratch"' EXIT
if ! state | diff "$scratch/before" -; then
  echo "the purge left the machine changed (above: > added, < removed)"
  exit 1
fi
echo "zoev-dkms builds a module that works in a guest of $release; purged again"
