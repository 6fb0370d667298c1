"""Small layout helpers that lay code out the way the committed .clang-format does."""

import textwrap
from typing import List

COLUMNS = 100


def comment(text: str, indent: str = "", marker: str = "//", hanging: str = "") -> List[str]:
    """A line comment, wrapped to the column limit; `hanging` indents its continuation lines."""
    if not text:
        return []
    lead = f"{indent}{marker} "
    return textwrap.wrap(
        text,
        COLUMNS - len(lead),
        initial_indent=lead,
        subsequent_indent=lead + hanging,
        break_long_words=False,
        break_on_hyphens=False,
    ) or [lead.rstrip()]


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
    Google style, or with every argument on a 4-space continuation when that does not fit."""
    one = f"{indent}{head}({', '.join(args)}){tail}"
    if len(one) <= COLUMNS:
        return [one]
    opening = f"{indent}{head}("
    lines = _pack(opening, " " * len(opening), args, tail)
    if lines is not None:
        return lines
    cont = indent + "    "
    lines = _pack(cont, cont, args, tail)
    return [opening] + (lines if lines is not None else [cont + a + "," for a in args])


def _pack(first: str, lead: str, args: List[str], tail: str):
    lines: List[str] = []
    line = None
    for i, arg in enumerate(args):
        piece = arg + (")" + tail if i == len(args) - 1 else ",")
        if line is None:
            line = first + piece
        elif len(line) + 1 + len(piece) <= COLUMNS:
            line += " " + piece
            continue
        else:
            lines.append(line)
            line = lead + piece
        if len(line) > COLUMNS:
            return None
    lines.append(line)
    return lines
