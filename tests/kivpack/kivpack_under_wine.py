#!/usr/bin/python3
"""Runs kivpack.exe under 64-bit Wine as if it were the host's kivpack, so that
the command-line tests can run against it unchanged.

Usage: kivpack_under_wine.py ARGS...   (KIVPACK_EXE names the program)

Every argument that is an absolute Unix path (alone, or as the value of
--option=VALUE) is handed over as the Windows path that Wine maps it to
(Z:\\...), as a user on Windows would give it. The program's output, error
output and exit status pass through unchanged. The Wine prefix is the one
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
        subprocess.run(["flock", prefix + ".lock", WINE_RUN, "init", prefix], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    args = [windows_path(a) for a in sys.argv[1:]]
    sys.exit(subprocess.run([WINE_RUN, "run", prefix, exe, *args], env=env).returncode)


if __name__ == "__main__":
    main()
