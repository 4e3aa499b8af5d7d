#!/usr/bin/python3
"""scripts/install-deps.sh build: what `make build` needs and nothing more,
and one line naming the Debian package for each tool that is missing.

The script runs with a PATH that holds only the tools a case gives it (links
to the real ones) and no apt-get, so it reports rather than installs, as it
does for a user without root."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "install-deps.sh")
# The command each package of the build gives.
BUILD = {
    "cmake": "cmake",
    "make": "make",
    "g++": "c++",
    "g++-mingw-w64-i686": "i686-w64-mingw32-g++-posix",
    "binutils-mingw-w64-i686": "i686-w64-mingw32-windres",
    "g++-mingw-w64-x86-64": "x86_64-w64-mingw32-g++-posix",
}
# What the script itself runs.
BASICS = ["id", "dpkg", "dpkg-query", "grep"]


class BuildDependencies(unittest.TestCase):
    def run_with(self, commands):
        with tempfile.TemporaryDirectory() as bin_dir:
            for name in commands:
                real = shutil.which(name)
                if real is None:
                    self.skipTest("%s is not installed here" % name)
                os.symlink(real, os.path.join(bin_dir, name))
            return subprocess.run(["/bin/bash", SCRIPT, "build"], capture_output=True,
                                  env={"PATH": bin_dir}, timeout=60)

    def test_each_missing_tool_is_one_line_naming_its_package(self):
        cases = [
            ("everything there", []),
            ("no mingw-w64", ["g++-mingw-w64-i686", "binutils-mingw-w64-i686"]),
            ("no 64-bit mingw-w64", ["g++-mingw-w64-x86-64"]),
            ("no cmake", ["cmake"]),
            ("nothing", list(BUILD)),
        ]
        for what, missing in cases:
            with self.subTest(what):
                r = self.run_with(BASICS + [c for p, c in BUILD.items() if p not in missing])
                self.assertEqual(r.returncode, 1 if missing else 0, r.stderr)
                lines = r.stderr.decode().splitlines()
                self.assertEqual(len(lines), len(missing), lines)
                for package, line in zip(missing, lines):
                    self.assertIn("Debian package %s " % package, line)

    def test_the_build_asks_for_nothing_that_only_tests_need(self):
        # No Wine, qemu, Xvfb, clang or GoogleTest on this PATH, and dpkg may
        # say what it likes about them.
        r = self.run_with(BASICS + list(BUILD.values()))
        self.assertEqual((r.returncode, r.stderr), (0, b""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
