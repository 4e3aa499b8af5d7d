#!/usr/bin/python3
"""Runs kivpack.exe under 64-bit Wine as if it were the host's kivpack, so that
the command-line tests can run against it unchanged.

Usage: kivpack_under_wine.py ARGS...   (KIVPACK_EXE names the program)

Every argument that is an absolute Unix path (alone, or as the value of
--option=VALUE) is handed over as the Windows path that Wine maps it to
(Z:\\...), as a user on Windows would give it. The program's output, error
output and exit status pass through unchanged (a failure that wrote nothing
gets a line of this script's own saying so); exit status 125 with a line
from wine-run (or from this script) on stderr means that Wine, not kivpack.exe,
failed: the prefix or the session did not start. The Wine prefix is the one
of scripts/wine/wine-run.sh (KIV_WINEPREFIX, else build/wineprefix); Wine
reads file names in the Unix locale's encoding, so this runs with a UTF-8
one.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WINE_RUN = os.path.join(ROOT, "scripts", "wine", "wine-run.sh")


def windows_path(arg):
    if arg.startswith("/"):
        return "Z:" + arg.replace("/", "\\")
    if arg.startswith("--") and "=/" in arg:
        name, value = arg.split("=", 1)
        return name + "=" + windows_path(value)
    return arg


def main():
    exe = os.environ["KIVPACK_EXE"]
    prefix = os.environ.get("KIV_WINEPREFIX", os.path.join(ROOT, "build", "wineprefix"))
    env = dict(os.environ, LC_ALL="C.UTF-8")
    if not os.path.exists(os.path.join(prefix, "wine-run", "ready")):
        os.makedirs(os.path.dirname(prefix), exist_ok=True)
        made = subprocess.run(["flock", prefix + ".lock", WINE_RUN, "init", prefix], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if made.returncode != 0:
            # Not kivpack's failure: say so, with what Wine printed.
            sys.stderr.write("kivpack_under_wine: the Wine prefix %s could not be made:\n%s"
                             % (prefix, made.stdout.decode(errors="replace")))
            sys.exit(125)
    args = [windows_path(a) for a in sys.argv[1:]]
    # The error output is read here and passed on, so that a failure without
    # a word can be told for what it is: kivpack writes a line for every
    # failure, so an exit status other than 0 with nothing written means
    # that the program never ran or its output was lost. (The one such case
    # seen, Wine failing to lay out the process's memory, is now prevented
    # by wine-run.sh and printed by Wine if it happens all the same.)
    ran = subprocess.run([WINE_RUN, "run", prefix, exe, *args], env=env, stderr=subprocess.PIPE)
    sys.stderr.buffer.write(ran.stderr)
    if ran.returncode != 0 and not ran.stderr.strip():
        sys.stderr.write("kivpack_under_wine: kivpack.exe ended with %d and wrote nothing on its"
                         " error output, which kivpack never does when it fails: Wine lost the"
                         " output or did not run the program (prefix %s)\n"
                         % (ran.returncode, prefix))
    sys.stderr.flush()
    sys.exit(ran.returncode)


if __name__ == "__main__":
    main()
