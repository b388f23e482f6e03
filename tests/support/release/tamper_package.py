#!/usr/bin/env python3
"""Makes a hostile copy of a release package for the self-update tests.

Usage: tamper_package.py SOURCE.zip TARGET.zip ACTION
  unsigned          drops the Signature folder
  change-file       changes the desktop file's text after signing
  extra-file        adds a file the manifest does not list
  symlink-outside   adds a symbolic link to /etc/passwd
  dotdot            adds an entry named Pavlune.app/../../pavlune-e2e-evil
  absolute          adds an entry named /tmp/pavlune-e2e-evil
"""
import stat
import sys
import zipfile

source, target, action = sys.argv[1:4]


def entry(name, mode):
    info = zipfile.ZipInfo(name)
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as new:
    for info in old.infolist():
        data = old.read(info)
        if action == "unsigned" and info.filename.startswith("Pavlune.app/Signature"):
            continue
        if action == "change-file" and info.filename.endswith(".desktop"):
            data += b"Exec=/tmp/evil\n"
        new.writestr(info, data, compresslevel=1)
    if action == "extra-file":
        new.writestr(entry("Pavlune.app/share/extra.txt", stat.S_IFREG | 0o644), b"not signed\n")
    elif action == "symlink-outside":
        new.writestr(entry("Pavlune.app/share/passwd", stat.S_IFLNK | 0o777), b"/etc/passwd")
    elif action == "dotdot":
        new.writestr(entry("Pavlune.app/../../pavlune-e2e-evil", stat.S_IFREG | 0o644), b"x")
    elif action == "absolute":
        new.writestr(entry("/tmp/pavlune-e2e-evil", stat.S_IFREG | 0o644), b"x")
    elif action not in ("unsigned", "change-file"):
        sys.exit("unknown action " + action)
