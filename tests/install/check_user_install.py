#!/usr/bin/env python3
"""The user-level install in a scratch home: the menu entry is valid and starts the installed program, the login
item follows it, and --uninstall removes everything but the settings (--purge removes those too).

Usage: check_user_install.py SOURCE_DIR BUILT_PAVLUNE
"""
import os
import shlex
import subprocess
import sys
import tempfile

ENTRY = "io.pavlune.Pavlune.desktop"


def main(source, program):
    problems = []

    def expect(condition, what):
        if not condition:
            problems.append(what)

    with tempfile.TemporaryDirectory() as home:
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=home, ASAN_OPTIONS="detect_leaks=0", PATH="/usr/bin:/bin")
        script = os.path.join(source, "scripts", "install-user.sh")
        data = os.path.join(home, ".local", "share")
        entry = os.path.join(data, "applications", ENTRY)
        bundle = os.path.join(data, "pavlune", "Pavlune.app")
        links = [os.path.join(home, ".local", "bin", name) for name in ("pavlune", "pavlune-switch")]
        settings = os.path.join(home, ".config", "pavlune")
        autostart = os.path.join(home, ".config", "autostart", ENTRY)

        def run(*arguments):
            return subprocess.run(list(arguments), env=env, capture_output=True, text=True, timeout=120)

        installed = run(script, "--program", program)
        if installed.returncode != 0:
            return [f"install failed: {installed.stdout}{installed.stderr}"]
        expect(os.path.isfile(entry), f"no menu entry at {entry}")
        validated = run("desktop-file-validate", entry)
        expect(validated.returncode == 0 and not validated.stdout.strip(), f"menu entry: {validated.stdout}")
        with open(entry, encoding="utf-8") as handle:
            lines = handle.read().splitlines()
        execs = [line.split("=", 1)[1] for line in lines if line.startswith("Exec=")]
        expect(len(execs) == 3, f"the entry and its two actions each start a program: {execs}")
        for command in execs:
            argv = shlex.split(command)
            expect(argv[0] == os.path.join(bundle, "bin", "pavlune"), f"the entry starts {argv[0]}")
        version = run(shlex.split(execs[0])[0], "--version")
        expect(version.returncode == 0 and version.stdout.startswith("Pavlune 1."), f"--version: {version.stdout}")
        expect(os.path.isfile(os.path.join(data, "icons", "hicolor", "scalable", "apps", "io.pavlune.Pavlune.svg")),
               "no icon")
        for link in links:
            expect(os.path.realpath(link).startswith(bundle + "/"), f"{link} does not lead into the bundle")
        # The installed program registers its login item; the settings are the user's.
        login = run(links[0], "--login", "on")
        expect(login.returncode == 0 and os.path.isfile(autostart), f"--login on: {login.stdout}{login.stderr}")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "io.pavlune.Pavlune.json"), "w", encoding="utf-8") as handle:
            handle.write('{"hiddenApps": ["unknown:Kept"]}')

        removed = run(script, "--uninstall")
        expect(removed.returncode == 0, f"uninstall failed: {removed.stderr}")
        for path in [entry, bundle, autostart] + links:
            expect(not os.path.lexists(path), f"left behind after --uninstall: {path}")
        expect(os.path.isfile(os.path.join(settings, "io.pavlune.Pavlune.json")), "--uninstall removed the settings")

        expect(run(script, "--program", program).returncode == 0, "a second install failed")
        purged = run(script, "--uninstall", "--purge")
        expect(purged.returncode == 0 and not os.path.exists(settings), "--purge kept the settings")
        expect(not os.path.exists(os.path.join(data, "pavlune")), "--uninstall left the bundle's folder")
    for problem in problems:
        print(problem)
    print(f"user install: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
