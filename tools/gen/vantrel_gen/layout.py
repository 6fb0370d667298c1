"""Small layout helpers that lay code out the way the committed .clang-format does."""

import re
import textwrap
from typing import List

COLUMNS = 100


def comment(text: str, indent: str = "", marker: str = "//", hanging: str = "") -> List[str]:
    """A line comment, wrapped to the column limit; `hanging` indents its continuation lines.
    No line but the last ends in a backslash (or the trigraph ??/), which would carry the comment
    on into the next line: the space after such a word is a no-break space, after which neither
    this wrap nor clang-format's breaks, on a line longer than the limit where nothing else fits."""
    if not text:
        return []
    lead = f"{indent}{marker} "
    follow = lead + hanging
    return _wrap(_AFTER_CONTINUATION.sub(lambda match: match.group(1) + NO_BREAK_SPACE, text),
                 lead, follow) or [lead.rstrip()]


# A word that ends in a backslash or ??/ and the space that follows it before another word.
_AFTER_CONTINUATION = re.compile(r"(\\|\?\?/)[ \t\n\r\f\v]+(?=\S)")
NO_BREAK_SPACE = "\u00a0"


def _wrap(text: str, lead: str, follow: str) -> List[str]:
    return textwrap.wrap(
        text,
        COLUMNS - len(lead),
        initial_indent=lead,
        subsequent_indent=follow,
        break_long_words=False,
        break_on_hyphens=False,
    )


def block_comment(paragraphs: List[str], indent: str = "") -> List[str]:
    """A C block comment: /* first line ... */, continuation lines start with ' * '."""
    lines: List[str] = []
    for paragraph in paragraphs:
        lead = f"{indent} *   " if paragraph.startswith("  ") else f"{indent} * "
        body = paragraph.strip()
        width = COLUMNS - len(lead)
        wrapped = textwrap.wrap(body, width, break_long_words=False, break_on_hyphens=False)
        lines += [lead + w for w in wrapped]
    if not lines:
        return []
    lines[0] = f"{indent}/*" + lines[0][len(indent) + 2 :]
    last = lines[-1]
    if len(last) + 3 <= COLUMNS:
        lines[-1] = last + " */"
    else:
        lines.append(f"{indent} */")
    return lines


def call(head: str, args: List[str], tail: str, indent: str = "") -> List[str]:
    """`head(arg, arg, ...)tail`, bin-packed and aligned after the parenthesis like clang-format's
    Google style, or on 4-space continuation lines when that does not fit; an argument too long
    for any line keeps a line of its own."""
    one = f"{indent}{head}({', '.join(args)}){tail}"
    if len(one) <= COLUMNS:
        return [one]
    opening = f"{indent}{head}("
    lines = _pack(opening, " " * len(opening), args, tail)
    if lines is not None:
        return lines
    cont = indent + "    "
    return [opening] + _pack(cont, cont, args, tail, overlong=True)


def _pack(first: str, lead: str, args: List[str], tail: str, overlong: bool = False):
    """The arguments bin-packed into lines that begin with `first`, then `lead`; None when one
    would not fit, unless `overlong` lets such an argument stand on lines of its own, its name
    on the second, 4 columns further in."""
    lines: List[str] = []
    line = None
    for i, arg in enumerate(args):
        piece = arg + (")" + tail if i == len(args) - 1 else ",")
        if line is not None and len(line) + 1 + len(piece) <= COLUMNS:
            line += " " + piece
            continue
        if line is not None:
            lines.append(line)
        line = (first if line is None and not lines else lead) + piece
        if len(line) > COLUMNS:
            if not overlong:
                return None
            declared, _, name = arg.rpartition(" ")
            if declared:
                start = line[: len(line) - len(piece)]
                lines += [start + declared, lead + "    " + piece[len(declared) + 1 :]]
            else:
                lines.append(line)
            line = None
    if line is not None:
        lines.append(line)
    return lines


def assignment(head: str, value: str, tail: str, indent: str) -> List[str]:
    """`head = value tail`, or the value on a 4-space continuation line when that does not fit."""
    one = f"{indent}{head} = {value}{tail}"
    if len(one) <= COLUMNS:
        return [one]
    return [f"{indent}{head} =", f"{indent}    {value}{tail}"]


def define(name: str, value: str) -> List[str]:
    """`#define name value`, its value on a continuation line when that does not fit."""
    one = f"#define {name} {value}"
    if len(one) <= COLUMNS:
        return [one]
    return [f"#define {name} \\", f"  {value}"]
