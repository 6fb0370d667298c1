"""The command line every Python suite of tests/gen/ shares, so that CTest runs each test case
as a case of its own and a failure names it:

    SUITE --list                  prints the ids of its test cases, one a line
    SUITE --case ID ARGUMENTS...  runs the one case ID
    SUITE ARGUMENTS...            runs every case
"""

import sys
import unittest


def main(take_arguments) -> None:
    """Runs the suite of __main__; `take_arguments(argv)` reads its own arguments (argv[0] the
    suite's name)."""
    argv = list(sys.argv)
    if argv[1:] == ["--list"]:
        suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules["__main__"])
        for case in _flatten(suite):
            print(case.id().removeprefix("__main__."))
        return
    selected = []
    if argv[1:2] == ["--case"] and len(argv) > 2:
        selected = [argv[2]]
        del argv[1:3]
    take_arguments(argv)
    unittest.main(argv=argv[:1] + selected, verbosity=1)


def _flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from _flatten(item)
        else:
            yield item
