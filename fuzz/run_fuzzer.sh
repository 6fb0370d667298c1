#!/bin/sh
# run_fuzzer.sh FUZZER SECONDS ARTIFACT_DIR [-FLAG...] SEED_DIR...
# Runs one libFuzzer target for SECONDS, starting from the seed corpora but writing new inputs to
# a scratch corpus, so the committed seeds never change. A crash, a leak, a timeout or running out
# of memory fails the run; the input that did it is kept under ARTIFACT_DIR.
set -eu
fuzzer=$1 seconds=$2 artifacts=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -print_final_stats=1 -artifact_prefix="$artifacts/$(basename "$fuzzer")-" "$work" "$@"
