#!/bin/sh
# Android.bp must be in bpfmt's canonical form, as the platform's presubmit wants it.
# usage: blueprint_test.sh SOURCE_DIR
set -eu
command -v bpfmt >/dev/null || { echo "bpfmt missing: scripts/install-deps"; exit 1; }
diff=$(bpfmt -d "$1/Android.bp")
if [ -n "$diff" ]; then
  echo "$diff"
  echo "Android.bp is not in bpfmt's form: bpfmt -w Android.bp"
  exit 1
fi
echo "Android.bp is formatted"
