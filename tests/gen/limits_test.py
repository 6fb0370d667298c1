#!/usr/bin/env python3
"""vantrel-gen takes the library's limits from <vantrel/limits.h>, in the source tree and installed:
each limit passes at its value and is refused one past it, with the header's number in the line;
an installed generator reads the copy installed with it (a changed copy changes what it refuses),
and one that finds no usable copy says so and exits 2.

usage: limits_test.py VANTREL_GEN SOURCE_DIR BUILD_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import cases

GEN = SOURCE = BUILD = None
# Every run of the generator ends well within this; past it the run counts as hung.
TIMEOUT_SECONDS = 60

HEAD = 'component = "power"\nid_range = [1200000, 1200999]\n'


def limits(path):
    with open(path, encoding="utf-8") as file:
        return {
            name: int(value)
            for name, value in re.findall(r"(?m)^#define (VANTREL_\w+) (\d+)", file.read())
        }


def param(name, type_="int", extra=""):
    return f'[[event.param]]\nname = "{name}"\ntype = "{type_}"\n{extra}\n'


def event(body):
    return f'\n[[event]]\nid = 1200001\nname = "e"\n{body}'


# (label, the schema at the limit N, the schema one past it, the line one past it must print).
CASES = (
    (
        "a key of KEY_MAX_BYTES bytes",
        lambda n: HEAD + event(param("k" * n)),
        lambda n: HEAD + event(param("k" * (n + 1))),
        lambda n: rf"key is {n + 1} bytes, longer than {n}",
        "VANTREL_KEY_MAX_BYTES",
    ),
    (
        "max_bytes of STRING_MAX_BYTES",
        lambda n: HEAD + event(param("s", "string", f"max_bytes = {n}")),
        lambda n: HEAD + event(param("s", "string", f"max_bytes = {n + 1}")),
        lambda n: rf"max_bytes {n + 1} is over {n}",
        "VANTREL_STRING_MAX_BYTES",
    ),
    (
        "max_items of VECTOR_MAX_ITEMS",
        lambda n: HEAD + event(param("a", "int[]", f"max_items = {n}")),
        lambda n: HEAD + event(param("a", "int[]", f"max_items = {n + 1}")),
        lambda n: rf"max_items {n + 1} is over {n}",
        "VANTREL_VECTOR_MAX_ITEMS",
    ),
    (
        "COUNTED_MAX counted parameters and bools beside them",
        lambda n: HEAD + event("".join(param(f"p{i}") for i in range(n)) + param("b", "bool")),
        lambda n: HEAD + event("".join(param(f"p{i}") for i in range(n + 1))),
        lambda n: rf"{n + 1} counted parameters, more than {n}",
        "VANTREL_COUNTED_MAX",
    ),
)


def lint(gen, text, tmp):
    path = os.path.join(tmp, "s.toml")
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    return subprocess.run(
        [sys.executable, gen, "lint", path],
        capture_output=True,
        text=True,
        check=False,
        timeout=TIMEOUT_SECONDS,
        env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")},
    )


class Limits(unittest.TestCase):
    def assert_limits(self, gen, header):
        numbers = limits(header)
        with tempfile.TemporaryDirectory() as tmp:
            for label, at, past, line, name in CASES:
                with self.subTest(label, gen=gen):
                    n = numbers[name]
                    result = lint(gen, at(n), tmp)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    result = lint(gen, past(n), tmp)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertRegex(result.stderr, line(n))

    def install(self, tmp):
        """The component `library` installed, then moved, so that no path points back here."""
        staged = os.path.join(tmp, "staged")
        subprocess.run(
            ["cmake", "--install", BUILD, "--component", "library", "--prefix", staged],
            check=True,
            capture_output=True,
            timeout=TIMEOUT_SECONDS,
        )
        moved = os.path.join(tmp, "moved")
        os.rename(staged, moved)
        return os.path.join(moved, "bin", "vantrel-gen"), os.path.join(
            moved, "share", "vantrel", "gen", "vantrel_gen", "limits.h"
        )

    def test_the_source_tree_generator_applies_the_headers_limits(self):
        self.assert_limits(GEN, os.path.join(SOURCE, "include", "vantrel", "limits.h"))

    def test_the_installed_generator_reads_the_copy_installed_with_it(self):
        header = os.path.join(SOURCE, "include", "vantrel", "limits.h")
        with tempfile.TemporaryDirectory() as tmp:
            gen, copy = self.install(tmp)
            with open(copy, "rb") as installed, open(header, "rb") as source:
                self.assertEqual(installed.read(), source.read())
            self.assert_limits(gen, copy)
            # Other numbers in the copy: the generator follows them, not the source tree's.
            with open(header, encoding="utf-8") as file:
                text = file.read()
            for name, number in (
                ("VANTREL_KEY_MAX_BYTES", 16),
                ("VANTREL_STRING_MAX_BYTES", 40),
                ("VANTREL_VECTOR_MAX_ITEMS", 7),
                ("VANTREL_COUNTED_MAX", 12),
            ):
                text = re.sub(rf"(?m)^#define {name} \d+$", f"#define {name} {number}", text)
            with open(copy, "w", encoding="utf-8") as file:
                file.write(text)
            self.assert_limits(gen, copy)

    def test_an_installed_generator_without_usable_limits_says_so_and_exits_2(self):
        header = os.path.join(SOURCE, "include", "vantrel", "limits.h")
        with open(header, encoding="utf-8") as file:
            text = file.read()
        for label, content, reason in (
            ("no copy", None, r"No such file or directory"),
            (
                "a copy without COUNTED_MAX",
                re.sub(r"(?m)^#define VANTREL_COUNTED_MAX \d+\n", "", text),
                r"no positive #define of VANTREL_COUNTED_MAX\Z",
            ),
            ("a copy of no UTF-8", b"\xff\xfe", r"can't decode"),
        ):
            with self.subTest(label), tempfile.TemporaryDirectory() as tmp:
                gen, copy = self.install(tmp)
                os.remove(copy)
                if isinstance(content, str):
                    content = content.encode()
                if content is not None:
                    with open(copy, "wb") as file:
                        file.write(content)
                result = lint(gen, HEAD + event(param("x")), tmp)
                self.assertEqual(result.returncode, 2, result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertRegex(lines[0], r"\Avantrel-gen: cannot read the library's limits: ")
                self.assertRegex(lines[0], reason)


def _arguments(argv):
    global GEN, SOURCE, BUILD  # pylint: disable=global-statement
    GEN, SOURCE, BUILD = (os.path.abspath(arg) for arg in argv[1:4])
    if not shutil.which("cmake"):
        sys.exit("limits_test.py: needs cmake")


if __name__ == "__main__":
    cases.main(_arguments)
