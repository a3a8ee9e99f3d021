#!/usr/bin/env python3
"""Checks the #include lines against the levels of docs/design.md.

The table between "<!-- levels -->" and "<!-- end levels -->" lists the levels,
highest first: a level's directories (under the source tree) and, for the
public headers of include/ratiolab/, its units by name. Every quoted include
of src/, include/ and python/src/ must name a file on the includer's level or
below, and the units must not include one another in a cycle. Prints each
fault and exits 1; exits 0 when the tree matches the table.

Usage: check_levels.py [SOURCE_DIR]
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
TICKED = re.compile(r"`([^`]+)`")


def read_levels(design):
    text = design.read_text()
    try:
        table = text.split("<!-- levels -->", 1)[1].split("<!-- end levels -->", 1)[0]
    except IndexError:
        sys.exit(f"{design}: no levels table")
    levels = []  # (name, [directory prefixes], {unit names})
    for line in table.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or cells[0] in ("level", "") or set(cells[0]) <= set("-"):
            continue
        directories = [d for d in TICKED.findall(cells[1])]
        units = {u.split("/")[-1] for u in TICKED.findall(cells[2]) if re.fullmatch(r"[\w/]+", u)}
        levels.append((cells[0], directories, units))
    return levels


def level_of(path, root, levels):
    """Index of the level of a file (0 is the highest), or None."""
    relative = path.relative_to(root).as_posix()
    if relative.startswith("include/ratiolab/"):
        unit = path.stem
        for index, (_, _, units) in enumerate(levels):
            if unit in units:
                return index
        return None
    best = None
    for index, (_, directories, _) in enumerate(levels):
        for directory in directories:
            if relative == directory or (directory.endswith("/") and relative.startswith(directory)):
                if best is None or len(directory) > best[1]:
                    best = (index, len(directory))
    return None if best is None else best[0]


def resolve(name, includer, root):
    for candidate in (includer.parent / name, root / "include" / name, root / "src" / name):
        if candidate.is_file():
            return candidate.resolve()
    return None


def unit_key(path, root):
    relative = path.relative_to(root)
    if relative.parts[:2] == ("include", "ratiolab"):
        return path.stem
    return relative.with_suffix("").as_posix().removeprefix("src/")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    levels = read_levels(root / "docs" / "design.md")
    files = [p for pattern in ("src/**/*", "include/**/*", "python/src/**/*")
             for p in root.glob(pattern)
             if p.suffix in (".hpp", ".cpp", ".inc") and p.is_file()]
    faults = []
    graph = {}
    for path in sorted(files):
        mine = level_of(path, root, levels)
        relative = path.relative_to(root)
        if mine is None:
            faults.append(f"{relative}: not on any level of docs/design.md")
            continue
        for name in INCLUDE.findall(path.read_text()):
            target = resolve(name, path, root)
            if target is None:
                faults.append(f'{relative}: #include "{name}" names no file of the tree')
                continue
            theirs = level_of(target, root, levels)
            if theirs is None:
                faults.append(f"{target.relative_to(root)}: not on any level of docs/design.md")
            elif theirs < mine:
                faults.append(f'{relative} ({levels[mine][0]}) includes "{name}" '
                              f"({levels[theirs][0]}), a level above it")
            a, b = unit_key(path, root), unit_key(target, root)
            if a != b:
                graph.setdefault(a, set()).add(b)
    # Cycles among units: a depth-first search that reports the first loop it meets.
    state = {}

    def visit(unit, trail):
        state[unit] = "open"
        for next_unit in sorted(graph.get(unit, ())):
            if state.get(next_unit) == "open":
                loop = trail[trail.index(next_unit):] + [next_unit]
                faults.append("cycle: " + " -> ".join(loop))
            elif next_unit not in state:
                visit(next_unit, trail + [next_unit])
        state[unit] = "done"

    for unit in sorted(graph):
        if unit not in state:
            visit(unit, [unit])
    for fault in dict.fromkeys(faults):
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
