#!/usr/bin/env python3
"""Whole-process times of the program and of the plain Python port on the
same fronts: runs alternated (program, port, program, port, ...), wall and
user time of each process, medians, and the ratios port / program. Both
write their data file into a scratch directory; the program runs with
--no-tighten, as the port builds each point's strategy (the same bytes). A
front with a failed value (R = e) ends both with status 1.

    time_against_port.py PROGRAM [--runs 5]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

PORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ratiolab_port.py")

# (name, front arguments); the program runs with --jobs 1, -q and --no-tighten as well.
SETTINGS = [
    ("contiguous lower-bound --limit 100 --step 0.001",
     ["contiguous", "lower-bound", "--limit", "100", "--step", "0.001"]),
    ("separated --k 1 --from 1 --to 1.4 --step 0.05",
     ["separated", "--k", "1", "--from", "1", "--to", "1.4", "--step", "0.05"]),
]


def timed(command):
    """Wall, user and system seconds of one process; stops the script if it
    fails otherwise than by a failed value (status 1, marked in its data)."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen(command, stderr=errors)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode not in (0, 1):
            errors.seek(0)
            raise SystemExit("failed (%d): %s\n%s" % (process.returncode, " ".join(command),
                                                      errors.read().decode(errors="replace")))
    return wall, usage.ru_utime, usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=5, help="runs of each, alternated")
    options = parser.parse_args()
    with open("/proc/loadavg") as f:
        print("load before: " + f.read().strip())
    print("median of %d runs each, seconds: wall / user / system" % options.runs)
    print("| setting | program | port | ratio wall | ratio user |")
    print("|---|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as scratch:
        for name, arguments in SETTINGS:
            program = [options.program, "front", *arguments, "--jobs", "1", "-q", "--no-tighten",
                       "-o", os.path.join(scratch, "program.dat")]
            port = [sys.executable, PORT, "front", *arguments,
                    "-o", os.path.join(scratch, "port.dat")]
            timed(program)  # warms the caches of the file system
            timed(port)
            program_times, port_times = [], []
            for _ in range(options.runs):
                program_times.append(timed(program))
                port_times.append(timed(port))
            with open(os.path.join(scratch, "program.dat"), "rb") as a, \
                    open(os.path.join(scratch, "port.dat"), "rb") as b:
                same = a.read() == b.read()
            pw, pu, ps = (statistics.median(t[i] for t in program_times) for i in range(3))
            qw, qu, qs = (statistics.median(t[i] for t in port_times) for i in range(3))
            print("| `%s`%s | %.3f / %.3f / %.3f | %.3f / %.3f / %.3f | %.1f | %.1f |"
                  % (name, "" if same else " (FILES DIFFER)", pw, pu, ps, qw, qu, qs,
                     qw / pw, qu / pu))
    with open("/proc/loadavg") as f:
        print("load after: " + f.read().strip())


if __name__ == "__main__":
    main()
