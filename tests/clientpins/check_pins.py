#!/usr/bin/env python3
"""Fails when a Python test client imports an introspected library without pinning its version first.

Without gi.require_version, PyGObject loads the newest typelib installed, so a client written for GTK 3 dies on a
machine that also has GTK 4's introspection data. Usage: check_pins.py <folder>...
"""
import pathlib
import re
import sys

IMPORT = re.compile(r"^\s*from\s+gi\.repository\s+import\s+(.+?)(?:#.*)?$")
PIN = re.compile(r"""gi\.require_version\(\s*["'](\w+)["']""")


def problems(path):
    pinned = set()
    found = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        for name in PIN.findall(line):
            pinned.add(name)
        match = IMPORT.match(line)
        if not match:
            continue
        for name in (n.strip(" ()") for n in match.group(1).split(",")):
            if name and name not in pinned:
                found.append(f"{path}:{number}: {name} is imported before gi.require_version pins it")
    return found


def main(folders):
    # This check's own bad example is checked only when named.
    own = pathlib.Path(__file__).resolve().parent / "unpinned"
    files = sorted(p for folder in folders for p in pathlib.Path(folder).rglob("*.py")
                   if pathlib.Path(folder).resolve() == own or own not in p.resolve().parents)
    found = [problem for path in files for problem in problems(path)]
    for problem in found:
        print(problem)
    print(f"{len(files)} files checked, {len(found)} problems")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
