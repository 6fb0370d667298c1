"""The project's one version, which the generator writes into every file it generates.

It is written only in project(VERSION) of CMakeLists.txt. An installed generator carries the
_version.py that CMake configured from it; run from the source tree, the generator reads it there.
"""

import os
import re

_PROJECT = re.compile(r"project\(\s*Vantrel\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)")


def version() -> str:
    try:
        from ._version import VERSION  # pylint: disable=import-outside-toplevel

        return VERSION
    except ImportError:
        pass
    top = os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "CMakeLists.txt"
    )
    try:
        with open(top, encoding="utf-8") as file:
            match = _PROJECT.search(file.read())
    except OSError:
        match = None
    if not match:
        raise RuntimeError(f"no project version: neither _version.py nor {os.path.normpath(top)}")
    return match.group(1)


def generator_line() -> str:
    return f"vantrel-gen {version()}"
