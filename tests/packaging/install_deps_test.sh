#!/bin/sh
# scripts/install-deps on a machine where a cross set-up ran first: the :arm64 copies of the
# -dev packages are installed, the host's are absent, and the other way round. Against a dpkg and
# an apt-get that stand in for the machine's, each set-up must ask for exactly the copies of its
# own architecture that are missing, whatever the other architecture has.
# usage: install_deps_test.sh SOURCE_DIR
set -eu
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fake="$scratch/bin"
mkdir "$fake"

# The machine's own architecture is amd64 here, with arm64 added; the state file decides the rest.
cat >"$fake/dpkg" <<'SH'
#!/bin/sh
case $1 in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) echo arm64 ;;
  *) echo "fake dpkg: $*" >&2; exit 2 ;;
esac
SH
# dpkg-query -W -f=FORMAT NAME[:ARCH]: one line per installed copy, as FORMAT asks for the
# architecture and the status (the only fields install-deps reads). Every package is installed
# for amd64 and arm64, but for the "NAME ARCH" lines of DEPS_ABSENT; the names in DEPS_ALL are
# Architecture: all instead.
cat >"$fake/dpkg-query" <<'SH'
#!/bin/sh
for last; do :; done
name=${last%%:*}
case $last in *:*) wanted=${last#*:} ;; *) wanted="amd64 arm64" ;; esac
grep -qx "$name" "$DEPS_ALL" && wanted=all
found=false
for architecture in $wanted; do
  grep -qx "$name $architecture" "$DEPS_ABSENT" && continue
  printf '%s install ok installed\n' "$architecture"
  found=true
done
[ "$found" = true ] || { echo "dpkg-query: no packages found matching $last" >&2; exit 1; }
SH
# shellcheck disable=SC2016 # expanded by the stand-in, when apt-get runs
printf '#!/bin/sh\necho "$*" >>"$DEPS_APT_LOG"\n' >"$fake/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$fake/sudo"
printf '#!/bin/sh\nexit 0\n' >"$fake/node"
cp "$fake/node" "$fake/npm"
chmod +x "$fake"/*

# asks ABSENT ALL ARGS...: the packages install-deps ARGS would install on a machine that lacks
# the "NAME ARCH" lines of the file ABSENT, and has the names of the file ALL as Architecture: all.
asks() {
  absent=$1 all=$2
  shift 2
  : >"$scratch/apt.log"
  DEPS_ABSENT=$absent DEPS_ALL=$all DEPS_APT_LOG="$scratch/apt.log" PATH="$fake:$PATH" \
    "$source/scripts/install-deps" "$@" 2>/dev/null
  sed -n 's/^.* install -y -qq --no-install-recommends //p' "$scratch/apt.log" | tr ' ' '\n' |
    sed '/^$/d' | sort | tr '\n' ' '
}
: >"$scratch/none"

# Everything installed: nothing to ask for, either way.
[ -z "$(asks "$scratch/none" "$scratch/none")" ] || { echo "asked for installed packages" >&2; exit 1; }
[ -z "$(asks "$scratch/none" "$scratch/none" arm64)" ] || {
  echo "arm64: asked for installed packages" >&2
  exit 1
}

# A cross set-up first: the arm64 copies of jsoncpp and liblog, the host's absent.
printf '%s amd64\n' libjsoncpp-dev android-liblog-dev >"$scratch/host-absent"
got=$(asks "$scratch/host-absent" "$scratch/none")
[ "$got" = "android-liblog-dev libjsoncpp-dev " ] || {
  echo "after a cross set-up, the host set-up asked for: '$got' (expected the host's jsoncpp and liblog)" >&2
  exit 1
}
echo "ok: the host set-up asks for the host's copies after a cross set-up"

# The other way round: the host's copies present, the arm64 ones absent.
printf '%s arm64\n' libjsoncpp-dev android-liblog-dev >"$scratch/arm64-absent"
got=$(asks "$scratch/arm64-absent" "$scratch/none" arm64)
[ "$got" = "android-liblog-dev:arm64 libjsoncpp-dev:arm64 " ] || {
  echo "after the host set-up, the arm64 set-up asked for: '$got'" >&2
  exit 1
}
echo "ok: the arm64 set-up asks for the arm64 copies after the host's"

# A package of no architecture (Architecture: all) counts for the host.
echo python3-jsonschema >"$scratch/all"
[ -z "$(asks "$scratch/none" "$scratch/all")" ] || {
  echo "an Architecture: all package was asked for again" >&2
  exit 1
}
echo "ok: an Architecture: all package counts as installed"
