#!/usr/bin/env python3
"""Fails when a source folder includes a folder above it, or Qt/X11 headers outside the folders allowed to."""
import os
import re
import sys

# Each folder and the folders it may include (itself always). Order is bottom to top.
ALLOWED = {
    "platform": [],
    "platform/sim": ["platform"],
    # The desktop backends, one folder per protocol or service family. The window systems' backends (x11 and
    # wayland) share the lower ones and never include each other.
    "platform/posix": ["platform"],
    # Key positions and modifier bits, read through xkbcommon by both window systems.
    "platform/xkb": ["platform"],
    "platform/freedesktop": ["platform", "platform/posix"],
    "platform/qt": ["platform", "platform/posix", "platform/freedesktop"],
    "platform/x11": ["platform", "platform/posix", "platform/xkb", "platform/freedesktop"],
    "platform/wayland": ["platform", "platform/posix", "platform/xkb", "platform/freedesktop"],
    # KWin's scripting and global shortcuts, spoken over D-Bus; the Wayland backend draws and reads keys beside it.
    "platform/kwin": ["platform", "platform/posix", "platform/freedesktop"],
    # The switcher's side of the self-update, and the libraries only the update helper program links.
    "platform/selfupdate": ["platform", "platform/posix"],
    "platform/selfupdate/helper": ["platform"],
    "tallwick": ["platform"],
    "settings": ["platform"],
    "model": ["platform", "settings"],
    "switcher": ["platform", "settings", "tallwick", "model"],
    "ui/core": ["platform", "settings", "model", "switcher"],
    "ui": ["platform", "settings", "model", "switcher", "ui/core"],
    "secureinput": ["platform", "settings", "model"],
    "update": ["platform", "settings"],
    "settings/windows": ["platform", "settings", "model", "ui/core", "ui"],
    "app": ["platform", "settings", "tallwick", "model", "switcher", "secureinput", "update"],
    # The process entry wires the real services into the logic: it may reach everything but the simulation.
    "app/entry": ["platform", "platform/posix", "platform/freedesktop", "platform/qt", "platform/x11",
                  "platform/wayland", "platform/kwin", "platform/selfupdate", "settings", "settings/windows", "tallwick", "model", "switcher",
                  "ui/core", "ui", "secureinput", "update", "app"],
    # What a compositor's key binding runs: the instance channel and where the running instance keeps it.
    "app/switchcommand": ["platform", "platform/posix", "app"],
    # The update helper program: the self-update's libraries and the protocol it speaks with the switcher.
    "app/updatehelper": ["platform", "platform/selfupdate", "platform/selfupdate/helper"],
}
QT_ALLOWED = {"platform/freedesktop", "platform/qt", "platform/x11", "platform/kwin", "ui", "settings/windows", "app/entry"}
X11_ALLOWED = {"platform/x11"}
WAYLAND_ALLOWED = {"platform/wayland"}
# The keyboard description library both window systems use.
XKB_ALLOWED = {"platform/xkb", "platform/x11", "platform/wayland"}

QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLED = re.compile(r'^\s*#\s*include\s+<([^>]+)>')
QT_HEADER = re.compile(r'^(Q[A-Za-z0-9]+|Qt[A-Za-z]+/.*)$')
X11_HEADER = re.compile(r'^(xcb/|X11/|xkbcommon/xkbcommon-x11)')
WAYLAND_HEADER = re.compile(r'^(wayland-|.*-client-protocol\.h$)')
XKB_HEADER = re.compile(r'^xkbcommon/xkbcommon(-keysyms|-compose|-names)?\.h$')


def main(src):
    problems = []
    seen = set()
    for root, _, files in os.walk(src):
        folder = os.path.relpath(root, src).replace(os.sep, "/")
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = f"{folder}/{name}" if folder != "." else name
            if folder not in ALLOWED:
                problems.append(f"{path}: folder '{folder}' has no place in the layer table")
                continue
            seen.add(folder)
            with open(os.path.join(root, name), encoding="utf-8") as handle:
                for number, line in enumerate(handle, 1):
                    where = f"{path}:{number}"
                    if m := QUOTED.match(line):
                        target = os.path.dirname(m.group(1))
                        if not target or target == folder:
                            continue
                        if target not in ALLOWED:
                            problems.append(f"{where}: includes '{m.group(1)}' from no known folder")
                        elif target not in ALLOWED[folder]:
                            problems.append(f"{where}: '{folder}' may not include '{target}' ({m.group(1)})")
                    elif m := ANGLED.match(line):
                        header = m.group(1)
                        if QT_HEADER.match(header) and folder not in QT_ALLOWED:
                            problems.append(f"{where}: Qt header <{header}> outside {sorted(QT_ALLOWED)}")
                        if X11_HEADER.match(header) and folder not in X11_ALLOWED:
                            problems.append(f"{where}: X11 header <{header}> outside {sorted(X11_ALLOWED)}")
                        if WAYLAND_HEADER.match(header) and folder not in WAYLAND_ALLOWED:
                            problems.append(f"{where}: Wayland header <{header}> outside {sorted(WAYLAND_ALLOWED)}")
                        if XKB_HEADER.match(header) and folder not in XKB_ALLOWED:
                            problems.append(f"{where}: xkbcommon header <{header}> outside {sorted(XKB_ALLOWED)}")
    for problem in problems:
        print(problem)
    print(f"layering: {len(seen)} folders checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")))
