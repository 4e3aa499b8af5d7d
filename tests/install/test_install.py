#!/usr/bin/python3
"""make install, into a temporary DESTDIR: the files it puts where, the
installed kivpack working from any folder with its stub built in, and the
manual: clean under mandoc -Tlint and man, and naming every command and
option that kivpack's own --help names.

Usage: test_install.py BUILD_DIR SOURCE_DIR   (KIV_STUB: the built setup.exe)"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kivpack"))
from containers import secondary_image  # noqa: E402

BUILD = SOURCE = None
STUB = os.environ.get("KIV_STUB", "")
COMMANDS = ["build", "list", "extract", "verify", "compress", "expand"]


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, timeout=120, **kwargs)


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._dir = tempfile.TemporaryDirectory(prefix="kiv-install-")
        cls.destdir = cls._dir.name
        r = run("cmake", "--install", BUILD, "--prefix", "/opt/kiv", "--strip",
                env=dict(os.environ, DESTDIR=cls.destdir))
        if r.returncode != 0:
            raise RuntimeError(r.stderr.decode())
        cls.root = cls.destdir + "/opt/kiv"
        cls.kivpack = cls.root + "/bin/kivpack"
        cls.manual = cls.root + "/share/man/man1/kivpack.1"
        with open(os.path.join(SOURCE, "VERSION")) as f:
            cls.version = f.read().strip()

    @classmethod
    def tearDownClass(cls):
        cls._dir.cleanup()

    def test_the_tree(self):
        found = set()
        for folder, _, names in os.walk(self.destdir):
            found |= {os.path.relpath(os.path.join(folder, n), self.destdir) for n in names}
        docs = {"opt/kiv/share/doc/kiv-setup/doc/" + n for n in os.listdir(SOURCE + "/doc")}
        self.assertEqual(found, {
            "opt/kiv/bin/kivpack",
            "opt/kiv/share/man/man1/kivpack.1",
            "opt/kiv/share/doc/kiv-setup/README.md",
            "opt/kiv/share/doc/kiv-setup/LICENSE",
        } | docs)
        self.assertTrue(os.access(self.kivpack, os.X_OK))
        with open(self.root + "/share/doc/kiv-setup/LICENSE") as f:
            self.assertIn("Copyright (C) 2026 Kiv Setup developers", f.read())

    def test_version_from_the_version_file(self):
        r = run(self.kivpack, "--version", cwd="/")
        self.assertEqual((r.returncode, r.stdout), (0, b"kivpack %s\n" % self.version.encode()))
        with open(self.manual) as f:
            self.assertIn('"Kiv Setup %s"' % self.version, f.read())

    @unittest.skipUnless(os.path.isfile(STUB), "needs the built setup.exe")
    def test_builds_with_its_own_stub_from_any_folder(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "program.exe"), "wb") as f:
                f.write(secondary_image(extra=bytes(1000)))
            # Without the private folder's record and with English alone the
            # stub goes in byte for byte, which shows which stub it is.
            r = run(self.kivpack, "build", "-o", "setup.exe", "--program", "program.exe",
                    "--no-private-folder", "--languages", "en", cwd=d)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(STUB, "rb") as f:
                stub = f.read()
            with open(os.path.join(d, "setup.exe"), "rb") as f:
                self.assertEqual(f.read()[:len(stub)], stub)
            r = run(self.kivpack, "verify", "setup.exe", cwd=d)
            self.assertEqual(r.returncode, 0, r.stderr)

    def test_manual_is_clean(self):
        r = run("mandoc", "-Tlint", "-Wall", self.manual)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        r = run("man", "--warnings", "-l", self.manual,
                env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        page = re.sub(".\x08", "", r.stdout.decode())  # no overstriking
        for heading in ["NAME", "SYNOPSIS", "COMMANDS", "EXIT STATUS", "EXAMPLES"]:
            self.assertIn("\n%s\n" % heading, page)

    def test_manual_names_every_command_and_option(self):
        with open(self.manual) as f:
            manual = f.read().replace("\\-", "-")
        for command in COMMANDS:
            with self.subTest(command):
                self.assertRegex(manual, r"\.B kivpack %s\b" % command)
                help_text = run(self.kivpack, command, "--help").stdout.decode()
                # The usage line and the list of options that follows it.
                usage = "\n\n".join(help_text.split("\n\n")[:2])
                options = set(re.findall(r"(?<![\w-])(--?[a-z][\w-]*)", usage))
                if command == "build":
                    self.assertGreater(len(options), 15, usage)
                for option in options:
                    self.assertIn(option, manual, "%s %s" % (command, option))
        r = run(self.kivpack, "--help")
        for command in re.findall(r"^  (\w+) ", r.stdout.decode(), re.M):
            self.assertIn(".B kivpack " + command, manual)


if __name__ == "__main__":
    BUILD, SOURCE = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
