"""The plain Python port of the fronts (bench/python_port) against the
program: on short settings both must write the very same bytes, in the dat
text and in csv, whose shortest exact numbers pin every value to the bit.
The port computes the fronts as the searches find them: the program runs
with --no-tighten, which leaves each point's strategy as it is built. Both
end with the same status, and where a value failed (status 1) with the
same line naming it.

    check_same_bytes.py PROGRAM PORT
"""

import os
import subprocess
import sys
import tempfile

# (front arguments, formats compared). R = e (from 1) is a point whose
# constructions are all refused: it is marked failed in both.
CASES = [
    (["contiguous", "lower-bound", "--limit", "5", "--step", "0.01"], ["dat", "csv"]),
    (["separated", "--k", "1", "--from", "1", "--to", "1.1", "--step", "0.05"], ["dat", "csv"]),
    (["separated", "--k", "2", "--from", "1", "--to", "1.1", "--step", "0.05"], ["csv"]),
]


def first_difference(expected, actual):
    left = expected.decode(errors="replace").splitlines()
    right = actual.decode(errors="replace").splitlines()
    for number, (a, b) in enumerate(zip(left, right), start=1):
        if a != b:
            return "line %d: program %r, port %r" % (number, a, b)
    return "program %d lines, port %d lines" % (len(left), len(right))


def run(command):
    """The exit status and the error line (without the program's name) of a run."""
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode not in (0, 1):
        raise SystemExit("%s: status %d: %s" % (" ".join(command), done.returncode, done.stderr))
    return done.returncode, done.stderr.partition(" front: ")[2]


def main():
    program, port = sys.argv[1], sys.argv[2]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for arguments, formats in CASES:
            for fmt in formats:
                wanted = os.path.join(scratch, "program." + fmt)
                got = os.path.join(scratch, "port." + fmt)
                ended = run([program, "front", *arguments, "--jobs", "1", "-q", "--no-tighten",
                             "--format", fmt, "-o", wanted])
                port_ended = run([sys.executable, "-B", port, "front", *arguments,
                                  "--format", fmt, "-o", got])
                with open(wanted, "rb") as f:
                    expected = f.read()
                with open(got, "rb") as f:
                    actual = f.read()
                label = " ".join(arguments) + " --format " + fmt
                if expected != actual or not expected:
                    failures += 1
                    print("DIFFERENT: " + label + ": " + first_difference(expected, actual))
                elif ended != port_ended:
                    failures += 1
                    print("DIFFERENT: " + label + ": program ended %r, port %r" % (ended, port_ended))
                else:
                    print("same bytes: " + label)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
