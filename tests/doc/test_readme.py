#!/usr/bin/python3
"""The commands of the README and of doc/secondary_setup.md, run as pasted.

The README's shell blocks marked `<!-- doc-test: clone -->` run at the root
of a fresh temporary folder laid out like a clone after `make build` and
`make examples` (build/host/kivpack, build/examples with what `make
examples` puts there); their `make` commands are checked with `make -n`
against the real Makefile, since the test itself runs inside `make test`.
The blocks marked `<!-- doc-test: examples -->` follow in the same shell.
The library of doc/secondary_setup.md is written out, built with its mingw
command line and packed with its kivpack command line.

Needs SRC (the source tree), KIVPACK, PROGRAM and LIBRARY (the two built
examples)."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SRC = os.environ["SRC"]
KIVPACK = os.environ["KIVPACK"]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def marked_blocks(text, kind):
    """The shell blocks that follow a `<!-- doc-test: kind -->` line."""
    pattern = r"<!-- doc-test: %s -->\n```sh\n(.*?)```" % re.escape(kind)
    return re.findall(pattern, text, re.S)


def fenced_block_after(text, caption, language):
    """The first fenced block of `language` after the line `caption`."""
    at = text.index(caption)
    match = re.compile(r"```%s\n(.*?)```" % re.escape(language), re.S).search(text, at)
    return match.group(1)


class Scratch(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="kiv-doc-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def bash(self, script, cwd):
        env = dict(os.environ, SRC=SRC)
        return subprocess.run(["bash", "-c", script], cwd=cwd, env=env, capture_output=True,
                              timeout=1500)

    def verified(self, setup):
        r = subprocess.run([KIVPACK, "verify", setup], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout


class Readme(Scratch):
    def setUp(self):
        super().setUp()
        self.readme = read(os.path.join(SRC, "README.md"))
        self.clone = marked_blocks(self.readme, "clone")
        self.examples = marked_blocks(self.readme, "examples")

    def test_the_quick_start_names_every_slot(self):
        self.assertGreaterEqual(len(self.clone), 2)
        self.assertGreaterEqual(len(self.examples), 3)
        packing = "".join(self.examples)
        for option in ("--program", "--library", "--info0", "--info1", "--info2", "--info3",
                       "kivpack verify"):
            self.assertIn(option, packing)
        self.assertIn("make build", self.clone[0])
        self.assertIn("export PATH=", self.clone[0])

    def test_the_commands_run_as_pasted_in_a_fresh_folder(self):
        root = self.dir
        # What `make build` and `make examples` leave in a clone.
        os.makedirs(os.path.join(root, "build", "host"))
        os.symlink(KIVPACK, os.path.join(root, "build", "host", "kivpack"))
        examples = os.path.join(root, "build", "examples")
        os.makedirs(examples)
        for built in (os.environ["PROGRAM"], os.environ["LIBRARY"]):
            shutil.copy(built, examples)
        info = os.path.join(SRC, "examples", "setup-info")
        for name in os.listdir(info):
            shutil.copy(os.path.join(info, name), examples)
        shutil.copy(os.path.join(SRC, "resources", "setup.ico"),
                    os.path.join(examples, "product.ico"))

        script = "\n".join([
            "set -euo pipefail",
            # The test runs inside `make test`: a `make` of the README is
            # checked against the real Makefile, not run again.
            'make() { command make -n -C "$SRC" "$@" >/dev/null; }',
            # A kivpack from elsewhere must not stand in for the one the
            # README puts on the PATH.
            'PATH=$(printf %s "$PATH" | tr : "\\n" | grep -v kivpack | paste -sd:)',
            *self.clone,
            '[ "$(command -v kivpack)" = "%s/build/host/kivpack" ]' % root,
            *self.examples,
        ])
        r = self.bash(script, root)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr).decode(errors="replace"))

        dist = os.path.join(examples, "dist")
        self.assertIn(b"ok, program mode", self.verified(os.path.join(dist, "setup.exe")))
        self.assertIn(b"ok, library mode", self.verified(os.path.join(dist, "library-setup.exe")))
        with open(os.path.join(examples, "check.exe"), "rb") as f, \
                open(os.environ["PROGRAM"], "rb") as p:
            self.assertTrue(f.read().startswith(p.read()), "check.exe is not the example program")


class SecondarySetupDoc(Scratch):
    def test_the_library_is_built_and_packed_as_written(self):
        doc = read(os.path.join(SRC, "doc", "secondary_setup.md"))
        source = fenced_block_after(doc, "A complete library secondary setup", "cpp")
        with open(os.path.join(self.dir, "my_setup.cpp"), "w") as f:
            f.write(source)
        commands = fenced_block_after(doc, "Build it with either toolchain", "sh")
        # The mingw-w64 build and the packing; MSVC is not at hand here.
        runnable = [line for line in commands.splitlines()
                    if line.startswith(("i686-w64-mingw32-g++", "kivpack"))]
        self.assertEqual(len(runnable), 2, commands)
        os.symlink(KIVPACK, os.path.join(self.dir, "kivpack"))
        r = self.bash("set -e\nPATH=$PWD:$PATH\n" + "\n".join(runnable), self.dir)
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr).decode(errors="replace"))
        self.assertIn(b"ok, library mode", self.verified(os.path.join(self.dir, "setup.exe")))
        # The .def file names the plain export.
        definition = fenced_block_after(doc, "`my_setup.def`", "")
        self.assertEqual(definition.split(), ["LIBRARY", "my_setup", "EXPORTS", "Setup"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
