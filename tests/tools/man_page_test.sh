#!/bin/sh
# A tool's manual page against its --help: the page has the sections of a manual page, groff
# finds nothing to warn about, and the options the page describes are exactly those --help lists.
# usage: man_page_test.sh TOOL PAGE
# In a cross build the tool runs under the build's emulator (VANTREL_RUN); man and groff are the
# host's.
set -eu
tool=$1 page=$2
run=${VANTREL_RUN:-}
export LC_ALL=C MANWIDTH=80
status=0

# The option names at the head of each line: "-v, --verbose", "--output FILE", "--json Print".
option_names() {
  awk '{
    sub(/^ +/, "")
    n = split($0, part, ", ")
    for (i = 1; i <= n && match(part[i], /^--?[A-Za-z][A-Za-z-]*/); ++i)
      print substr(part[i], RSTART, RLENGTH)
  }' | LC_ALL=C sort -u
}

warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf '%s: man --warnings:\n%s\n' "$page" "$warnings"
  status=1
fi

rendered=$(man -l "$page" 2>/dev/null)  # man-db strips the formatting for a pipe
for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
  printf '%s\n' "$rendered" | grep -qx "$section" || { echo "$page: no $section section"; status=1; }
done

# --help lists an option at the start of a line indented by a few blanks, its description
# after two or more; the page, as a tagged paragraph of its OPTIONS section.
# shellcheck disable=SC2086 # the emulator's command splits into words
helped=$($run "$tool" --help | grep -E '^ {1,4}-' | sed -E 's/^ +//; s/  .*//' | option_names)
described=$(printf '%s\n' "$rendered" | sed -n '/^OPTIONS$/,/^[A-Z]/p' | grep -E '^ {7}-' |
  option_names)
if [ "$helped" != "$described" ]; then
  printf '%s: options differ from %s --help (< only in --help, > only in the page):\n' \
    "$page" "$(basename "$tool")"
  printf '%s\n' "$helped" >"${TMPDIR:-/tmp}/helped.$$"
  printf '%s\n' "$described" | diff "${TMPDIR:-/tmp}/helped.$$" - || true
  rm -f "${TMPDIR:-/tmp}/helped.$$"
  status=1
fi

[ "$status" -eq 0 ] && echo "$page: $(printf '%s\n' "$described" | wc -l) options, as --help lists them"
exit "$status"
