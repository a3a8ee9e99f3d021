#!/usr/bin/env python3
"""Runs two ratiolab programs over the same command lines and compares their
standard output, standard error and exit status byte for byte.

    scripts/compare_outputs.py OLD_PROGRAM NEW_PROGRAM [--quick]

Every command (front with each family and together, eval, build, calc) in
every format it offers, a few refused inputs, and files written with -o.
Prints one line per case and exits 1 when any case differs.
"""

import os
import re
import subprocess
import sys
import tempfile

FORMATS = ["dat", "csv", "json"]


def cases(strategy_file, quick):
    out = []
    families = ["deterministic", "uniform-separated", "lower-bound", "contiguous"]
    separated = ["separated", "--k", "1", "--from", "1", "--to", "1.15", "--jobs", "1"]
    for fmt in FORMATS:
        for family in families:
            out.append(["front", family, "--format", fmt])
        out.append(["front", "contiguous", "lower-bound", "--limit", "100", "--step", "0.001",
                    "--format", fmt])
        out.append(["front", "deterministic", "--limit", "1e6", "--step", "0.0003",
                    "--format", fmt])
        out.append(["front", "uniform-separated", "--step", "0.003", "--format", fmt])
        out.append(["front", "contiguous", "deterministic", "contiguous", "--format", fmt])
        out.append(["front", *separated, "--format", fmt])
        if not quick:
            out.append(["front", "separated", "deterministic", "--k", "0", "--from", "1.2",
                        "--to", "1.5", "--step", "0.1", "--jobs", "2", "--format", fmt])
            out.append(["front", *families, "separated", "--k", "2", "--from", "1", "--to",
                        "1.1", "--jobs", "2", "--format", fmt])
        ev = ["eval", strategy_file]
        out.append([*ev, "--format", fmt])
        out.append([*ev, "--at", "1.5", "--at", "3", "--robustness", "1:5",
                    "--consistency", "1.2:4", "--robustness", "2:3", "--format", fmt])
        out.append([*ev, "--curve", "--at", "2", "--format", fmt])
        out.append([*ev, "--from", "1.5", "--to", "4", "--step", "0.01", "--format", fmt])
        out.append([*ev, "--consistency", "1:2", "--format", fmt])
    for fmt in ["dat", "json"]:
        out.append(["build", "smooth", "--r", "4", "--format", fmt])
        out.append(["build", "smooth", "--r", "2.718281828459045", "--format", fmt])
        out.append(["build", "separated", "--r", "5", "--params", "0.5,0.3,0.2,0.1",
                    "--gaps", "0.4,0.2", "--format", fmt])
        out.append(["build", "separated", "--r", "5", "--params", "0.5,0.3", "--format", fmt])
        out.append(["build", "tight", "--r", "6", "--params", "0.5,0.3,0.2,0.1",
                    "--format", fmt])
        out.append(["build", "tight", "--r", "6", "--params", "0.5,0.3", "--format", fmt])
        for name, arg in [("lambert-w", "1"), ("lambert-w", "-0.2"), ("ybot", "3"),
                          ("ytop", "3"), ("contiguous", "5"), ("deterministic", "4"),
                          ("r0", None), ("expansion", "0.001"), ("expansion", "2"),
                          ("revert-exp-integral", "3"), ("ytop", "1e300"),
                          ("lambert-w", "1e-320")]:
            line = ["calc", name] + ([arg] if arg else []) + ["--format", fmt]
            out.append(line)
        out.append(["calc", "lambert-w", "-0.2", "--branch", "-1", "--format", fmt])
    # Figures (gnuplot): the image files are compared too.
    out.append(["front", "deterministic", "lower-bound", "separated", "--k", "0", "--from", "1",
                "--to", "1.2", "--jobs", "1", "--plot", "fronts.svg"])
    out.append(["eval", strategy_file, "--plot", "curve.svg"])
    # Refusals: the message and the order of the checks.
    out += [
        ["front", "contiguous", "--step", "abc"],
        ["front", "separated", "--step", "abc"],
        ["front", "deterministic", "lower-bound", "--step", "1e-9"],
        ["front", "uniform-separated", "lower-bound", "--step", "-1"],
        ["front", "lower-bound", "uniform-separated", "--step", "0"],
        ["front", "separated", "--from", "0.5"],
        ["front", "separated", "contiguous", "--k", "-1", "--step", "-3"],
        ["front", "contiguous", "--limit", "2"],
        ["front", "contiguous", "--jobs", "0"],
        ["front", "nothing"],
        ["front", "contiguous", "--format", "xml"],
        ["eval", strategy_file, "--at", "100"],
        ["eval", strategy_file, "--format", "yaml"],
        ["build", "smooth", "--r", "2", "--format", "csv"],
        ["calc", "ybot", "2", "--format", "csv"],
        ["calc", "expansion", "0"],
    ]
    return out


def run(program, args, cwd):
    result = subprocess.run([program, *args], capture_output=True, cwd=cwd, timeout=600)
    files = {}
    for name in sorted(os.listdir(cwd)):
        with open(os.path.join(cwd, name), "rb") as f:
            files[name] = f.read()
        os.remove(os.path.join(cwd, name))
    # Progress lines carry timings; everything else must match. With several
    # workers the values finish in any order: their lines are compared as a set.
    stderr = re.sub(rb"\(elapsed [^)]*\)", b"(elapsed)", result.stderr)
    if "--jobs" in args and args[args.index("--jobs") + 1] != "1":
        lines = re.sub(rb"(?m)^separated \d+/", b"separated ?/", stderr).splitlines()
        stderr = b"\n".join(sorted(lines))
    return result.stdout, stderr, result.returncode, files


def main():
    old, new = sys.argv[1], sys.argv[2]
    quick = "--quick" in sys.argv[3:]
    differences = 0
    with tempfile.TemporaryDirectory() as scratch:
        strategy = os.path.join(scratch, "strategy.txt")
        with open(strategy, "w") as f:
            f.write("# a strategy\n1 1.2\n1.5\n[ 2 - 2.5 ]\n3 4\n5 5.5\n")
        work = os.path.join(scratch, "work")
        os.mkdir(work)
        all_cases = cases(strategy, quick)
        # The same cases written to a file with -o (front, eval, build).
        for args in list(all_cases):
            if args[0] in ("front", "eval", "build") and "--format" in args:
                all_cases.append([*args, "-o", "out.data"])
        for args in all_cases:
            a = run(old, args, work)
            b = run(new, args, work)
            same = a == b
            differences += not same
            print(("same  " if same else "DIFF  ") + f"{len(a[0]) + sum(map(len, a[3].values())):>8} "
                  + " ".join(args))
            if not same:
                for what, x, y in zip(["stdout", "stderr", "status", "files"], a, b):
                    if x != y:
                        print(f"      {what} differs")
    print(f"{len(all_cases)} cases, {differences} differ")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
