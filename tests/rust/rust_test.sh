#!/bin/sh
# The vantrel crate's tests against this build's libvantrel, and the example crate's table of
# cases against a staged install of it; each run under zoevd --namespace (cargo's runner), then
# again with the device refusing every open with ENOENT, where every report must fail so.
# CARGO, RUSTC (and RUSTDOC) name the toolchain (CMake passes Debian's); the builds stay in
# BUILD_DIR/rust.
# usage: rust_test.sh BUILD_DIR SOURCE_DIR ZOEVD VANTREL_READ
set -eu
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) zoevd=$(realpath "$3") reader=$(realpath "$4")
cargo=${CARGO:-cargo}
RUSTC=${RUSTC:-rustc}
# The rustdoc of the same toolchain compiles the doc tests: another cannot read its crates.
RUSTDOC=${RUSTDOC:-$(dirname "$(command -v "$RUSTC")")/rustdoc}
export RUSTC RUSTDOC
work=$build/rust
mkdir -p "$work"
rm -rf "$work/stage"
cmake --install "$build" --prefix "$work/stage" >/dev/null

host=$("$RUSTC" -vV | sed -n 's/^host: //p')
runner=CARGO_TARGET_$(printf '%s' "$host" | tr 'a-z-' 'A-Z_')_RUNNER
echo "$("$RUSTC" --version), $("$cargo" --version), for $host"

# cargo_test CRATE_DIR [ZOEVD_OPTION]: the crate's tests, warnings refused.
cargo_test() {
  (
    cd "$1"
    export "$runner=$zoevd --namespace ${2:-} --"
    RUSTFLAGS="-D warnings" CARGO_TARGET_DIR="$work/target" \
      VANTREL_LIB_DIR="$build/src" VANTREL_READ="$reader" \
      VANTREL_GEN="$work/stage/bin/vantrel-gen" \
      PKG_CONFIG_PATH="$(dirname "$(find "$work/stage" -name vantrel.pc)")" \
      "$cargo" test --offline --quiet
  )
}

status=0
for crate in rust examples/rust; do
  cargo_test "$source/$crate" >"$work/test.log" 2>&1 || {
    cat "$work/test.log"; echo "$crate: its tests failed"; status=1; continue; }
  grep -q '^test result: ok. [1-9]' "$work/test.log" || {
    cat "$work/test.log"; echo "$crate: no test ran"; status=1; continue; }
  echo "$crate: tests passed"
  VANTREL_TEST_ERRNO=2 cargo_test "$source/$crate" --refuse-open=ENOENT >"$work/test.log" 2>&1 || {
    cat "$work/test.log"; echo "$crate: a missing device did not give ENOENT"; status=1; continue; }
  echo "$crate: a missing device gives ENOENT"
done
exit $status
