"""Command line of vantrel-gen: generate, lint, check and doc.

Exit status: 0 when all is well, 1 on schema problems (one line each on standard error), 2 on
unusable arguments (argparse's own status, also for a file that cannot be read).
"""

import argparse
import os
import sys
from typing import List, Optional

from . import check as check_module
from . import (
    collisions,
    emit_c_header,
    emit_cpp_header,
    emit_doc,
    emit_json_schema,
    emit_registry,
    emit_sources,
)
from .loader import UnusableFile, load
from .version import generator_line

EXIT_PROBLEMS = 1
EXIT_USAGE = 2


def _load_or_report(path: str):
    schema, problems = load(path)
    for line in problems:
        print(line, file=sys.stderr)
    return schema


def _load_together(paths: List[str]) -> Optional[list]:
    """The schemas of one program, each named once, or None when one of them has a problem or
    their generated names or events meet."""
    unique = {}
    for path in paths:
        unique.setdefault(os.path.realpath(path), path)
    schemas = [_load_or_report(path) for path in unique.values()]
    if any(schema is None for schema in schemas):
        return None
    problems = collisions.check_together(schemas)
    for line in problems:
        print(line, file=sys.stderr)
    return None if problems else schemas


def outputs(schema) -> List[tuple]:
    """(file name, text) of everything `generate` writes, in a fixed order."""
    files = [
        (emit_c_header.file_name(schema), emit_c_header.emit(schema)),
        (emit_cpp_header.file_name(schema), emit_cpp_header.emit(schema)),
    ]
    files += emit_sources.emit(schema)
    files.append((f"{schema.component}_events.registry.json", emit_registry.emit(schema)))
    files += emit_json_schema.emit(schema)
    return files


def _generate(args) -> int:
    schemas = _load_together(args.schema)
    if schemas is None:
        return EXIT_PROBLEMS
    files = [file for schema in schemas for file in outputs(schema)]
    try:
        os.makedirs(args.output, exist_ok=True)
        for name, text in files:
            target = os.path.join(args.output, name)
            # Unchanged files keep their time stamps, so builds that depend on them stay quiet.
            if os.path.exists(target):
                with open(target, encoding="utf-8") as file:
                    if file.read() == text:
                        continue
            with open(target, "w", encoding="utf-8", newline="\n") as file:
                file.write(text)
    except OSError as error:
        print(f"vantrel-gen: cannot write {args.output}: {error.strerror}", file=sys.stderr)
        return EXIT_USAGE
    return 0


def _lint(args) -> int:
    return 0 if _load_together(args.schema) is not None else EXIT_PROBLEMS


def _check(args) -> int:
    old = _load_or_report(args.old)
    new = _load_or_report(args.new)
    if old is None or new is None:
        return EXIT_PROBLEMS
    problems = check_module.check(old, new)
    for line in problems:
        print(line, file=sys.stderr)
    return EXIT_PROBLEMS if problems else 0


def _doc(args) -> int:
    schema = _load_or_report(args.schema)
    if schema is None:
        return EXIT_PROBLEMS
    sys.stdout.write(emit_doc.emit(schema))
    return 0


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(
        prog="vantrel-gen",
        description="Typed report functions for C and C++, a registry and JSON Schemas "
        "from an event schema (TOML).",
    )
    top.add_argument("--version", action="version", version=generator_line())
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")

    generate = commands.add_parser(
        "generate", help="write the generated files of the schemas into DIR"
    )
    generate.add_argument("schema", metavar="SCHEMA", nargs="+")
    generate.add_argument(
        "-o", "--output", metavar="DIR", required=True, help="created when missing"
    )
    generate.set_defaults(run=_generate)

    lint = commands.add_parser(
        "lint", help="report every problem of the schemas, each alone and all together"
    )
    lint.add_argument("schema", metavar="SCHEMA", nargs="+")
    lint.set_defaults(run=_lint)

    check = commands.add_parser(
        "check", help="fail when NEW does not read every record OLD accepts"
    )
    check.add_argument("old", metavar="OLD")
    check.add_argument("new", metavar="NEW")
    check.set_defaults(run=_check)

    doc = commands.add_parser("doc", help="print a Markdown table of the events")
    doc.add_argument("schema", metavar="SCHEMA")
    doc.set_defaults(run=_doc)
    return top


def main(argv=None) -> int:
    args = parser().parse_args(argv)
    try:
        return args.run(args)
    except UnusableFile as error:
        print(f"vantrel-gen: {error}", file=sys.stderr)
        return EXIT_USAGE
