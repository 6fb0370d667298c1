#!/usr/bin/env python3
"""bench/plot_figures.py: which run of a row it plots, that the SVGs render from a recorded run
(data/results.json, trimmed from a real one), and that no SVG it writes fetches anything.

    plot_figures_test.py SOURCE_DIR
"""

import re
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SOURCE = Path(sys.argv.pop(1))
sys.path.insert(0, str(SOURCE / "bench"))
import plot_figures  # noqa: E402

HERE = Path(__file__).resolve().parent


def texts(svg):
    """Every piece of text an SVG shows."""
    return {"".join(node.itertext()).strip()
            for node in ElementTree.parse(svg).iter() if node.tag.endswith("text")}


class Rows(unittest.TestCase):
    def test_takes_the_median_of_a_repeated_row_and_the_run_of_another(self):
        runs = [
            {"run_name": "wall-members/x members-1/min_time:0.050/real_time", "family_index": 0,
             "run_type": "iteration", "repetitions": 9, "library": 1.0},
            {"run_name": "wall-members/x members-1/min_time:0.050/real_time", "family_index": 0,
             "run_type": "aggregate", "aggregate_name": "median", "repetitions": 9,
             "library": 2.0},
            {"run_name": "wall-members/x members-1/min_time:0.050/real_time", "family_index": 0,
             "run_type": "aggregate", "aggregate_name": "stddev", "repetitions": 9,
             "library": 3.0},
            {"run_name": "instructions-strings/y/iterations:1/repeats:1", "family_index": 1,
             "run_type": "iteration", "repetitions": 1, "library": 4.0},
        ]
        found = plot_figures.rows({"benchmarks": runs})
        self.assertEqual({name: run["library"] for name, run in found.items()},
                         {"wall-members/x members-1": 2.0, "instructions-strings/y": 4.0})


class ExternalReferences(unittest.TestCase):
    CASES = [
        ("<use xlink:href='#gpPt3' id='gpPt4'/>", False),
        ("<clipPath id='c'/><g clip-path='url(#c)'>", False),
        ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">',
         False),
        ("<text font-family='sans'>x</text>", False),
        ("<script xlink:href='http://example.org/gnuplot_svg.js'/>", True),
        ("<style>@font-face { font-family: a; src: url(https://fonts.example/a.woff) }</style>",
         True),
        ("<style>@import 'https://fonts.example/css';</style>", True),
        ("<image href='https://example.org/a.png'/>", True),
    ]

    def test_finds_what_would_be_fetched(self):
        for text, external in self.CASES:
            with self.subTest(text=text):
                self.assertEqual(bool(plot_figures.EXTERNAL.search(text)), external)


class Render(unittest.TestCase):
    def test_every_plot_renders_from_a_recorded_run(self):
        expected = {
            "cost-by-members.svg": {"device floor", "Vantrel::sendEvent, minimum",
                                    "setters+report, library", "sendEventVantrelF, library"},
            "reports-by-threads.svg": {"device floor", "minimum", "library", "15"},
            "instruction-ratios.svg": {"goal 1.02", "goal 1.1", "goal 1.5",
                                       "setters+report typical  (null-default, lib/min)",
                                       "typical  (formatted-default, F/setters)"},
        }
        with tempfile.TemporaryDirectory() as out:
            sys.argv = ["plot_figures.py", str(HERE / "data" / "results.json"), out]
            plot_figures.main()
            for name, shown in expected.items():
                with self.subTest(svg=name):
                    svg = Path(out) / name
                    self.assertLessEqual(shown, texts(svg))
                    self.assertIsNone(plot_figures.EXTERNAL.search(svg.read_text()))
                    self.assertIsNone(re.search(r"https?://(?!www\.w3\.org/)", svg.read_text()))


if __name__ == "__main__":
    unittest.main()
