#!/bin/sh
# Every fenced sh block of README.md and docs/**/*.md, run as written: from a scratch folder that
# holds the repository's top-level entries and build/ (the build under test), with build/bin on
# PATH, in a private mount namespace whose /dev holds only a few harmless nodes, so that nothing a
# block starts reaches the machine's /dev. `make TARGET` is checked with `make -n TARGET` (the
# targets are CI's own steps) and `sudo` runs its command directly. The files are found here, so
# a document added later is covered as it lands. README.md's C and C++ examples must compile. The
# convention is in docs/testing.md.
# usage: docs_commands_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Each block two minutes: one that waits on a terminal or a server fails rather than hangs.
block_seconds=120

if [ "$(id -u)" = 0 ]; then
  enter='unshare --mount --propagation private'
else
  enter='unshare --user --map-root-user --mount --propagation private'
fi
if ! $enter true 2>/dev/null; then
  [ "${CI:-}" != true ] || { echo "docs: no private mount namespace, and under CI nothing may skip" >&2; exit 1; }
  echo "docs: no private mount namespace here (root or user namespaces needed): skipped"
  exit 77
fi

# The shims: make dry-runs its targets, sudo is a no-op as root.
mkdir "$scratch/shims"
real_make=$(command -v make)
printf '#!/bin/sh\nexec %s -n "$@"\n' "$real_make" >"$scratch/shims/make"
printf '#!/bin/sh\nexec "$@"\n' >"$scratch/shims/sudo"
chmod +x "$scratch/shims/make" "$scratch/shims/sudo"

# extract FILE OUTDIR: writes each sh block of FILE to OUTDIR/N.sh, its first line number to
# OUTDIR/N.line. A fence may be indented (a block inside a list); its indentation is taken off.
extract() {
  awk -v out="$2" '
    !inside && /^ *```sh *$/ {
      inside = 1; n++; indent = index($0, "`") - 1
      printf "%d\n", NR + 1 >(out "/" n ".line"); close(out "/" n ".line")
      printf "" >(out "/" n ".sh")
      next
    }
    inside && /^ *```/ { inside = 0; close(out "/" n ".sh"); next }
    inside { print substr($0, indent + 1) >>(out "/" n ".sh") }
  ' "$1"
}

# The nodes a block may need, bound into the namespace's own /dev.
device_nodes='null zero full random urandom fuse tty'
# shellcheck disable=SC2016 # expanded by the namespace's shell
in_namespace='
  set -eu
  nodes=$1 held=$2 tree=$3 shims=$4 block=$5 seconds=$6
  for n in $nodes; do
    [ -e "/dev/$n" ] || continue
    touch "$held/$n"
    mount --bind "/dev/$n" "$held/$n"
  done
  mount -t tmpfs -o mode=0755 docs-dev /dev
  for n in $nodes; do
    [ -e "$held/$n" ] || continue
    touch "/dev/$n"
    mount --bind "$held/$n" "/dev/$n"
  done
  mkdir /dev/shm /dev/pts
  mount -t tmpfs -o mode=1777 docs-shm /dev/shm
  ln -s /proc/self/fd /dev/fd
  ln -s /proc/self/fd/0 /dev/stdin
  ln -s /proc/self/fd/1 /dev/stdout
  ln -s /proc/self/fd/2 /dev/stderr
  cd "$tree"
  PATH="$shims:$tree/build/bin:$PATH" exec timeout "$seconds" sh -eu "$block" </dev/null
'

# fresh_tree DIR: the repository's top-level entries as links, and build/ as the build under test.
fresh_tree() {
  mkdir "$1"
  for entry in "$source"/* "$source"/.[!.]*; do
    [ -e "$entry" ] || continue
    case ${entry##*/} in build | build-* | .git) continue ;; esac
    ln -s "$entry" "$1/${entry##*/}"
  done
  ln -s "$build" "$1/build"
}

documents=$(cd "$source" && { echo README.md; find docs -name '*.md' 2>/dev/null; } | sort)
blocks=0 failed=0 count=0
for doc in $documents; do
  count=$((count + 1))
  out="$scratch/blocks/$count"
  mkdir -p "$out"
  extract "$source/$doc" "$out"
  for block in "$out"/*.sh; do
    [ -e "$block" ] || continue
    n=${block##*/}
    n=${n%.sh}
    line=$(cat "$out/$n.line")
    blocks=$((blocks + 1))
    tree="$scratch/tree-$blocks"
    fresh_tree "$tree"
    mkdir "$scratch/held-$blocks"
    # shellcheck disable=SC2086 # $enter is a command and its options
    if output=$($enter sh -c "$in_namespace" docs "$device_nodes" "$scratch/held-$blocks" \
      "$tree" "$scratch/shims" "$block" "$block_seconds" 2>&1); then
      echo "ok: $doc:$line"
    else
      status=$?
      failed=$((failed + 1))
      printf 'FAILED (exit status %s): %s:%s\n' "$status" "$doc" "$line"
      sed 's/^/  | /' "$block"
      printf '%s\n' "$output" | sed 's/^/  > /'
    fi
  done
done

# README.md's examples compile as they stand, against the headers of this tree: the C one as C99,
# the C++ one as C++17, each with every warning an error.
cflags=$(${PKG_CONFIG:-pkg-config} --cflags jsoncpp)
for language in c cpp; do
  awk -v lang="$language" '
    !inside && $0 == "```" lang { inside = 1; next }
    inside && /^```/ { inside = 0; next }
    inside { print }
  ' "$source/README.md" >"$scratch/example.$language"
  [ -s "$scratch/example.$language" ] || { echo "README.md: no $language example" >&2; exit 1; }
  case $language in
    c) compile="${CC:-cc} -std=c99 -x c" ;;
    cpp) compile="${CXX:-c++} -std=c++17 -x c++" ;;
  esac
  # shellcheck disable=SC2086 # the compiler's command and the flags split into words
  if output=$($compile -Wall -Wextra -Werror -fsyntax-only -I "$source/include" $cflags \
    "$scratch/example.$language" 2>&1); then
    echo "ok: README.md's $language example compiles"
  else
    failed=$((failed + 1))
    printf "FAILED: README.md's %s example\n%s\n" "$language" "$output"
  fi
done

# README.md's own blocks are the fresh machine's commands: a run that found none found nothing.
[ "$blocks" -gt 0 ] || { echo "docs: no sh block found in README.md or docs/" >&2; exit 1; }
echo "docs: $blocks sh blocks and 2 examples, $failed failed"
[ "$failed" = 0 ]
