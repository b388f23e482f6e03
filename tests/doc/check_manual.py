#!/usr/bin/env python3
"""Fails when a manual page does not render cleanly or leaves out an option the program's --help lists.

Usage: check_manual.py PROGRAM PAGE [PROGRAM PAGE ...]
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])--[a-z][a-z-]*")


def check(program, page):
    problems = []
    shown = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30)
    if shown.returncode != 0:
        return [f"{program} --help ended with {shown.returncode}: {shown.stderr.strip()}"]
    options = sorted(set(OPTION.findall(shown.stdout)))
    if not options:
        return [f"{program} --help lists no option"]
    environment = dict(os.environ, MANWIDTH="120", LC_ALL="C.UTF-8")
    environment.pop("MANPAGER", None)
    rendered = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True, timeout=30,
                              env=environment)
    if rendered.returncode != 0 or rendered.stderr.strip():
        problems.append(f"{page} renders with {rendered.returncode}: {rendered.stderr.strip()}")
    # man writes hyphens in options as U+2010 in some locales; read them as the --help does.
    text = rendered.stdout.replace("\u2010", "-").replace("\u2212", "-")
    for option in options:
        if option not in OPTION.findall(text):
            problems.append(f"{page} does not list {option}, which {os.path.basename(program)} --help lists")
    return problems


def main(arguments):
    if len(arguments) % 2 or not arguments:
        print(__doc__)
        return 2
    problems = []
    for program, page in zip(arguments[::2], arguments[1::2]):
        problems += check(program, page)
    for problem in problems:
        print(problem)
    print(f"manual: {len(arguments) // 2} pages checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
