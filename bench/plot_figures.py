#!/usr/bin/env python3
"""Renders the figures of a bench run as SVG plots with gnuplot.

    bench/plot_figures.py RESULTS.json OUTPUT_DIR

RESULTS.json is what `vantrel_bench --benchmark_out=RESULTS.json` records (Google Benchmark's
JSON): every row of the run is a benchmark named TABLE/ROW whose counters are the row's inputs and
figures, repeated rows carrying Google Benchmark's median aggregate. Three plots come out:

  cost-by-members.svg     wall time of a report against its member count: floor, minimum, library
  reports-by-threads.svg  reports per second against the number of reporting threads
  instruction-ratios.svg  every instruction row's figure against its goal

The SVGs name their fonts by family only and reference nothing outside themselves.
"""

import json
import re
import subprocess
import sys
from pathlib import Path

# What an SVG must not hold: anything fetched from elsewhere when it is shown.
EXTERNAL = re.compile(r"url\((?!#)|@import|@font-face|<script|href=['\"](?!#)", re.IGNORECASE)

TERMINAL = 'set terminal svg size {w},{h} dynamic enhanced font "sans,10" background "white"'
COLORS = {"Vantrel::sendEvent": "#1f77b4", "setters+report": "#2ca02c",
          "sendEventVantrelF": "#d62728", "floor": "#7f7f7f"}


def rows(results):
    """TABLE/ROW -> counters, in the order of the run's tables: the median of a repeated row, the
    only run of another."""
    found = {}
    for run in sorted(results["benchmarks"], key=lambda run: run["family_index"]):
        name = "/".join(run["run_name"].split("/")[:2])
        median = run.get("aggregate_name") == "median"
        if median or (run.get("run_type") == "iteration" and run.get("repetitions", 1) <= 1):
            found[name] = run
    return found


def block(name, lines):
    return "$%s << EOD\n%s\nEOD\n" % (name, "\n".join(lines))


def members_plot(found):
    entries = ["Vantrel::sendEvent", "setters+report", "sendEventVantrelF"]
    data = ""
    for index, entry in enumerate(entries):
        points = []
        for name, run in found.items():
            match = re.fullmatch(r"wall-members/%s members-(\d+)" % re.escape(entry), name)
            if match:
                points.append((int(match.group(1)), run))
        points.sort(key=lambda point: point[0])
        data += block("e%d" % index, ["%d %g %g %g" % (n, run["floor"] / 1e3, run["minimum"] / 1e3,
                                                         run["library"] / 1e3)
                                       for n, run in points])
    plots = ["$e0 using 1:2 with linespoints lc rgb '%s' dt 3 pt 6 title 'device floor'"
             % COLORS["floor"]]
    for index, entry in enumerate(entries):
        color = COLORS[entry]
        plots.append("$e%d using 1:3 with linespoints lc rgb '%s' dt 2 pt 4 title '%s, minimum'"
                     % (index, color, entry))
        plots.append("$e%d using 1:4 with linespoints lc rgb '%s' dt 1 pt 7 ps 0.6 "
                     "title '%s, library'" % (index, color, entry))
    return data + """
set title 'Wall time of one report against its member count (/dev/null, liblog at its default level)'
set xlabel 'members'
set ylabel 'microseconds per report'
set logscale xy
set xrange [0.8:330]
set xtics (1, 4, 16, 64, 257)
set key top left
set grid
plot """ + ", \\\n     ".join(plots) + "\n"


def threads_plot(found):
    points = []
    for name, run in found.items():
        match = re.fullmatch(r"wall-threads/(\d+) threads?", name)
        if match:
            points.append((int(match.group(1)), run))
    points.sort(key=lambda point: point[0])
    data = block("t", ["%d %g %g %g" % (n, run["floor"] / 1e3, run["minimum"] / 1e3,
                                        run["library"] / 1e3) for n, run in points])
    return data + """
set title 'Reports per second against threads, Vantrel::sendEvent typical (/dev/null)'
set xlabel 'threads reporting at once'
set ylabel 'thousand reports per second'
set xtics (%s)
set key top left
set grid
plot $t using 1:2 with linespoints lc rgb '%s' dt 3 pt 6 title 'device floor', \\
     $t using 1:3 with linespoints lc rgb '#1f77b4' dt 2 pt 4 title 'minimum', \\
     $t using 1:4 with linespoints lc rgb '#1f77b4' dt 1 pt 7 title 'library'
""" % (", ".join(str(n) for n, _ in points), COLORS["floor"])


def ratios_plot(found):
    """The script and its height in pixels: one panel per goal, so that a goal of 1.5 does not
    flatten the figures that must stay within 1.01."""
    groups = {}
    for name, run in found.items():
        if name.startswith("instructions") and "goal" in run and run.get("label") in run:
            groups.setdefault(run["goal"], []).append((name, run[run["label"]], run["label"]))
    title, row_px, axis_px = 40, 14, 70
    panels = [(goal, groups[goal], row_px * len(groups[goal]) + axis_px) for goal in sorted(groups)]
    height = title + sum(px for _, _, px in panels)
    def label(name, figure):
        table, row = name.split("/", 1)
        return "%s  (%s, %s)" % (row, table[len("instructions-"):], figure)

    # Top to bottom in the order of the run.
    script = "".join(block("g%d" % index, ["%d %g \"%s\"" % (len(group) - 1 - row, value,
                                                             label(name, figure))
                                           for row, (name, value, figure) in enumerate(group)])
                     for index, (_, group, _) in enumerate(panels))
    script += "set multiplot title 'Instructions per report: every row against its goal (callgrind)'\n"
    top = 1 - title / height
    for index, (goal, group, px) in enumerate(panels):
        share = px / height
        top -= share
        low = min([1.0] + [value for _, value, _ in group])
        script += """
set size 1,{share}
set origin 0,{top}
set lmargin 64
set bmargin 3
set tmargin 1
set xrange [{left}:{right}]
set yrange [-1:{rows}]
set ytics font ',8' nomirror noenhanced
set xtics nomirror
set grid x
unset key
set arrow 1 from {goal},-1 to {goal},{rows} nohead lc rgb '#d62728' dt 2
set label 1 'goal {goal}' at {goal},{rows} right tc rgb '#d62728' offset -0.5,-0.6
set arrow 2 from 1,-1 to 1,{rows} nohead lc rgb '#7f7f7f'
plot $g{index} using ($2 <= {goal} ? $2 : 1/0):1:ytic(3) with points pt 7 ps 0.7 lc rgb '#1f77b4', \\
     $g{index} using ($2 > {goal} ? $2 : 1/0):1 with points pt 7 ps 0.9 lc rgb '#d62728'
""".format(share=share, top=top, left=low - (goal - low) * 0.1, right=goal + (goal - low) * 0.1,
           rows=len(group), goal=goal, index=index)
    return script + "unset multiplot\n", height


def render(script, path, width, height):
    gnuplot = TERMINAL.format(w=width, h=height) + "\nset output '%s'\n" % path + script
    subprocess.run(["gnuplot"], input=gnuplot, text=True, check=True)
    if EXTERNAL.search(Path(path).read_text()):
        sys.exit("plot_figures: %s references something outside itself" % path)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot_figures.py RESULTS.json OUTPUT_DIR")
    found = rows(json.loads(Path(sys.argv[1]).read_text()))
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    render(members_plot(found), out / "cost-by-members.svg", 900, 520)
    render(threads_plot(found), out / "reports-by-threads.svg", 900, 480)
    script, height = ratios_plot(found)
    render(script, out / "instruction-ratios.svg", 1000, height)
    for name in ("cost-by-members.svg", "reports-by-threads.svg", "instruction-ratios.svg"):
        print(out / name)


if __name__ == "__main__":
    main()
