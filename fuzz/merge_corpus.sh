#!/bin/sh
# merge_corpus.sh FUZZER CORPUS [-FLAG...] DIR...
# Merges the inputs in DIR... (the corpus of a longer run, say) into the seed corpus CORPUS with
# libFuzzer's -merge=1, which keeps only the inputs that reach a feature no smaller one reaches.
# The hand-written seeds, every file whose name is not libFuzzer's SHA-1 of its content, are kept
# as they are: each stands for a case someone meant. CORPUS's other files are merged again with
# DIR..., so the corpus stays minimal however often it is merged into.
set -eu
fuzzer=$1 corpus=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/found"
for input in "$corpus"/*; do
  if basename "$input" | grep -Eqx '[0-9a-f]{40}'; then
    cp "$input" "$work/found/"
  else
    cp "$input" "$work/corpus/"
  fi
done
# As run_fuzzer.sh runs it, so that merge sees the inputs as the runs do.
"$fuzzer" -merge=1 -timeout=10 -rss_limit_mb=2048 -max_len=8192 "$work/corpus" "$work/found" "$@"
rm -f "$corpus"/*
cp "$work/corpus"/* "$corpus/"
echo "merge_corpus.sh: $(find "$corpus" -type f | wc -l) inputs in $corpus" >&2
