#!/bin/sh
# A tool's manual page against its --help: the page has the sections of a manual page, groff
# finds nothing to warn about, and the options the page describes are exactly those --help lists.
# A tool with commands (vantrel-gen) lists them in --help, each with a --help of its own: the
# page's COMMANDS section describes exactly those, and its options are those of every --help.
# A file format's page (section 5, TOOL given as -) has no options: it is checked for warnings
# and for the sections of such a page alone.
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
sections="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS EXAMPLES SEE_ALSO"
[ "$tool" = - ] && sections="NAME SYNOPSIS DESCRIPTION EXAMPLES SEE_ALSO"
for section in $sections; do
  section=$(printf '%s' "$section" | tr _ ' ')
  printf '%s\n' "$rendered" | grep -qx "$section" || { echo "$page: no $section section"; status=1; }
done
if [ "$tool" = - ]; then
  [ "$status" -eq 0 ] && echo "$page: no warnings, every section"
  exit "$status"
fi

# --help lists an option at the start of a line indented by a few blanks, its description
# after two or more; the page, as a tagged paragraph of its OPTIONS section.
help_options() {
  grep -E '^ {1,4}-' | sed -E 's/^ +//; s/  .*//'
}
# A command: a word at the head of a line indented by four blanks, its description after two.
# shellcheck disable=SC2086 # the emulator's command splits into words
commands=$($run "$tool" --help | sed -n -E 's/^ {4}([a-z][a-z-]*)( {2,}.*)?$/\1/p' | LC_ALL=C sort -u)
# shellcheck disable=SC2086
helped=$({
  $run "$tool" --help | help_options
  for command in $commands; do
    $run "$tool" "$command" --help | help_options
  done
} | option_names)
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

if [ -n "$commands" ]; then
  printf '%s\n' "$rendered" | grep -qx COMMANDS || { echo "$page: no COMMANDS section"; status=1; }
  described_commands=$(printf '%s\n' "$rendered" | sed -n '/^COMMANDS$/,/^[A-Z]/p' |
    sed -n -E 's/^ {7}([a-z][a-z-]*).*/\1/p' | LC_ALL=C sort -u)
  if [ "$commands" != "$described_commands" ]; then
    printf '%s: commands differ from %s --help:\n--help: %s\npage:   %s\n' "$page" \
      "$(basename "$tool")" "$(printf '%s\n' "$commands" | xargs)" \
      "$(printf '%s\n' "$described_commands" | xargs)"
    status=1
  fi
fi

[ "$status" -eq 0 ] && echo "$page: $(printf '%s\n' "$described" | wc -l) options, as --help lists them"
exit "$status"
