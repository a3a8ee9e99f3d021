#!/usr/bin/env python3
"""A plain Python port of three families of `ratiolab front`, as a yardstick for
the speed of the C++ program: the same formulas and searches in standard
Python (no numpy, no extension), writing the same data file.

    ratiolab_port.py front contiguous lower-bound --limit 100 --step 0.001 -o FILE
    ratiolab_port.py front separated --k 1 --from 1 --to 1.4 --step 0.05 -o FILE

Families: contiguous, lower-bound, separated; written in the order asked,
each once, as "# family" blocks of "robustness consistency" lines. A
separated value where no parameters tried gave a strategy within the bound
is marked "failed", and the run then ends with status 1, as the program's.
"""

import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from closed_forms import contiguous_ratio, stochastic_lower_bound  # noqa: E402
from separated import separated_consistency, separated_grid  # noqa: E402

FAMILIES = ("lower-bound", "contiguous", "separated")
CLOSED_FORM_STEP = "0.01"
SEPARATED_STEP = "0.05"


def trace(first, last, step, point_at):
    """point_at(v) for v = first, first + step, ... <= last, by repeated addition."""
    points = []
    v = first
    while v <= last:
        points.append(point_at(v))
        if not v + step > v:
            raise SystemExit("--step must be positive and large enough to move the loop variable")
        v = v + step
    return points


def lower_bound_front(options):
    step = float(options.step or CLOSED_FORM_STEP)
    return trace(math.e, float(options.limit), step, lambda x: (x, stochastic_lower_bound(x)))


def contiguous_front(options):
    step = float(options.step or CLOSED_FORM_STEP)
    return trace(math.e, float(options.limit), step, lambda x: (x, contiguous_ratio(x)))


FAILED = "failed"


def failed(point):
    """A point where every parameter tried broke the bound (consistency inf):
    only its robustness is kept."""
    return len(point) == 2 and point[1] == FAILED


def separated_front(options):
    step = float(options.step or SEPARATED_STEP)
    points = []
    for r in separated_grid(float(options.start), float(options.stop), step):
        R = math.exp(r)
        parameters, consistency = separated_consistency(
            R, int(options.k), int(options.sweeps), float(options.precision),
            float(options.value_eps), float(options.width_eps))
        points.append((R, FAILED) if math.isinf(consistency) else (R, consistency, *parameters))
    return points


def failed_values_line(options, fronts):
    """The program's line naming the failed separated values, or None."""
    for family, points in fronts:
        marks = [failed(point) for point in points]
        if family != "separated" or not any(marks):
            continue
        step = float(options.step or SEPARATED_STEP)
        grid = separated_grid(float(options.start), float(options.stop), step)
        named = [shortest_text(r) for r, mark in zip(grid, marks) if mark]
        shown = ", ".join(named[:3]) + (", ..." if len(named) > 3 else "")
        return ("separated: no parameters tried gave a strategy within the bound at %d of %d "
                "values (log_R = %s): they are marked failed in the data"
                % (len(named), len(points), shown))
    return None


COMPUTE = {
    "lower-bound": lower_bound_front,
    "contiguous": contiguous_front,
    "separated": separated_front,
}


def dat_text(fronts):
    """Each front as a "# family" block, two blank lines between blocks, a
    "robustness consistency" line per point, numbers as six significant
    digits in general notation."""
    blocks = []
    for family, points in fronts:
        lines = ["# " + family + "\n"]
        for point in points:
            if failed(point):
                lines.append("%g %s\n" % (point[0], FAILED))
            else:
                lines.append("%g %g\n" % (point[0], point[1]))
        blocks.append("".join(lines))
    return "\n\n".join(blocks)


def shortest_text(x):
    """The shortest text that reads back as x: fixed or scientific notation,
    whichever is shorter (fixed on a tie), "1e-05" style exponents."""
    if math.isnan(x):
        return "nan"
    if math.isinf(x) or x == 0:
        return repr(x).replace(".0", "")
    # repr gives the shortest digits; only their layout differs.
    mantissa, _, power = repr(abs(x)).partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0")
    exponent = int(power or 0) + len(whole) - 1 - (len(whole + fraction) - len(digits))
    digits = digits.rstrip("0")
    count = len(digits)
    scientific_length = count + (1 if count > 1 else 0) + 2 + (3 if abs(exponent) >= 100 else 2)
    if exponent >= 0:
        fixed_length = exponent + 1 if count <= exponent + 1 else count + 1
    else:
        fixed_length = count + 1 - exponent
    sign = "-" if x < 0 else ""
    if fixed_length <= scientific_length:
        if exponent < 0:
            return sign + "0." + "0" * (-exponent - 1) + digits
        if count <= exponent + 1:
            return sign + digits + "0" * (exponent + 1 - count)
        return sign + digits[:exponent + 1] + "." + digits[exponent + 1:]
    text = digits[0] + ("." + digits[1:] if count > 1 else "")
    return sign + text + "e" + ("-" if exponent < 0 else "+") + "%02d" % abs(exponent)


def csv_text(fronts):
    """A header, then a "family,robustness,consistency,a,b,u1..." line per
    point, numbers in their shortest exact text (the parameters' cells are
    empty where a family has none)."""
    width = max(len(point) for _, points in fronts for point in points) if fronts else 2
    width = max(width, 2)
    names = ["robustness", "consistency"]
    names += ["a", "b", *("u%d" % j for j in range(1, width - 3))][:width - 2]
    lines = [",".join(["family"] + names) + "\n"]
    for family, points in fronts:
        for point in points:
            if failed(point):
                cells = [shortest_text(point[0]), FAILED] + [""] * (width - 2)
            else:
                cells = [shortest_text(v) for v in point] + [""] * (width - len(point))
            lines.append(",".join([family] + cells) + "\n")
    return "".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="ratiolab_port.py")
    commands = parser.add_subparsers(dest="command", required=True)
    front = commands.add_parser("front", help="Pareto fronts as (robustness, consistency) points")
    front.add_argument("families", nargs="+", choices=FAMILIES, metavar="FAMILY")
    front.add_argument("--limit", default="10")
    front.add_argument("--step", default=None)
    front.add_argument("--from", dest="start", default="1.005")
    front.add_argument("--to", dest="stop", default="2.31")
    front.add_argument("--k", default="3")
    front.add_argument("--sweeps", default="10")
    front.add_argument("--precision", default="0.0001")
    front.add_argument("--value-eps", default="1e-06")
    front.add_argument("--width-eps", default="1e-05")
    front.add_argument("--jobs", "-j", default="1", help="accepted for the same command line; one process")
    front.add_argument("-q", "--quiet", action="store_true", help="accepted; the port prints no progress")
    front.add_argument("-o", "--output", default=None)
    front.add_argument("--format", choices=("dat", "csv"), default="dat")
    options = parser.parse_args(argv)
    if "separated" in options.families:
        if not int(options.k) >= 1:
            parser.error("--k must be at least 1")
        if not 0 < float(options.precision) < 5:
            parser.error("--precision must lie in (0, 5)")
        if not (float(options.value_eps) > 0 and float(options.width_eps) > 0):
            parser.error("--value-eps and --width-eps must be positive")

    asked = []
    for family in options.families:
        if family not in asked:
            asked.append(family)
    fronts = [(family, COMPUTE[family](options)) for family in asked]
    text = csv_text(fronts) if options.format == "csv" else dat_text(fronts)
    if options.output:
        with open(options.output, "w") as out:
            out.write(text)
    else:
        sys.stdout.write(text)
    line = failed_values_line(options, fronts)
    if line:
        sys.stderr.write("ratiolab_port.py front: " + line + "\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
