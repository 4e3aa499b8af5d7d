#!/usr/bin/python3
"""kivpack's command lines through the program itself: a value option never
takes the next option as its value (a usage error, exit 2, nothing written),
--option=value gives such a value on purpose, and the long and short forms
build the same setup.

Needs KIVPACK; the deployment case needs KIV_STUB (the built setup.exe)."""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import scratch  # noqa: E402
from containers import secondary_image  # noqa: E402

KIVPACK = os.environ.get("KIVPACK")
STUB = os.environ.get("KIV_STUB", "")


class CommandLine(scratch.Scratch):
    def setUp(self):
        super().setUp()
        self.stub = self.write("stub.exe", b"MZ" + bytes(1000))
        self.app = self.write("app.exe", secondary_image("program"))

    def kivpack(self, *args):
        return subprocess.run([KIVPACK, *args], capture_output=True, cwd=self.dir, timeout=120)

    def test_an_option_is_never_a_value(self):
        cases = [
            # the words after "build --stub STUB", what stderr must name
            (["--program", "app.exe", "--progress-text", "-o", "setup.exe"],
             b"write --progress-text=-o"),
            (["--program", "app.exe", "--wait", "--silent-switch", "--wait", "-o", "setup.exe"],
             b"write --silent-switch=--wait"),
            (["--program", "app.exe", "-o", "--wait"], b"write --output=--wait"),
            (["--program", "-o", "setup.exe"], b"option --program needs a value (FILE)"),
            (["-o", "setup.exe", "--info0", "--library", "app.exe"], b"write --info0=--library"),
            (["-o", "setup.exe", "--program", "app.exe", "--wait=yes"],
             b"option --wait takes no value"),
            (["-o", "setup.exe", "--progam", "app.exe"], b"(did you mean --program?)"),
        ]
        for words, named in cases:
            with self.subTest(" ".join(words)):
                before = self.leftovers()
                r = self.kivpack("build", "--stub", "stub.exe", *words)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(named, r.stderr)
                self.assertEqual(self.leftovers(), before, "nothing written")

    def test_long_and_short_forms_build_the_same_setup(self):
        forms = [["-o", "a.exe", "--stub", "stub.exe", "--program", "app.exe"],
                 ["--output=b.exe", "--stub=stub.exe", "--program=app.exe"],
                 ["--program", "app.exe", "--output", "c.exe", "--stub", "stub.exe"]]
        for form in forms:
            # The hand-made stub has no version details, so it cannot carry
            # the private folder's configuration.
            r = self.kivpack("build", *form, "--no-private-folder")
            self.assertEqual(r.returncode, 0, r.stderr)
        built = [open(self.path(n), "rb").read() for n in ("a.exe", "b.exe", "c.exe")]
        self.assertEqual(built[0], built[1])
        self.assertEqual(built[0], built[2])
        r = self.kivpack("extract", "a.exe", "--output=x.exe")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(self.path("x.exe")))

    @unittest.skipUnless(STUB, "needs KIV_STUB, the built setup.exe")
    def test_a_switch_that_starts_with_dashes_on_purpose(self):
        r = self.kivpack("build", "-o", "setup.exe", "--stub", STUB, "--program", "app.exe",
                         "--wait", "--silent-switch=--quiet")
        self.assertEqual(r.returncode, 0, r.stderr)
        listed = json.loads(self.kivpack("list", "--json", "setup.exe").stdout)
        self.assertEqual((listed["wait"], listed["silent_switch"]), (True, "--quiet"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
