#!/usr/bin/python3
"""scripts/dist.sh, as `make dist` runs it, into temporary folders: both
archives hold what a release promises, the sums file checks them, and a
second run at another time gives the same bytes.

Usage: test_dist.py BUILD_DIR SOURCE_DIR   (KIV_STUB: setup.exe, KIVPACK_EXE)"""

import hashlib
import os
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile

BUILD = SOURCE = None
EPOCH = 1790000000  # any fixed time: what SOURCE_DATE_EPOCH gives


class Dist(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._dir = tempfile.TemporaryDirectory(prefix="kiv-dist-")
        with open(os.path.join(SOURCE, "VERSION")) as f:
            cls.version = f.read().strip()
        cls.name = "kiv-setup-" + cls.version
        cls.runs = []
        for i in range(2):
            out = os.path.join(cls._dir.name, "run%d" % i)
            if i:
                time.sleep(1.1)  # a later second, which no file may show
            subprocess.run([os.path.join(SOURCE, "scripts", "dist.sh"), cls.version,
                            os.environ["KIV_STUB"], BUILD, os.environ["KIVPACK_EXE"], out],
                           check=True, capture_output=True, timeout=300,
                           env=dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH)))
            cls.runs.append(out)

    @classmethod
    def tearDownClass(cls):
        cls._dir.cleanup()

    def common(self, top):
        docs = {top + "/doc/" + n for n in os.listdir(os.path.join(SOURCE, "doc"))}
        return {top + "/" + n for n in ("setup.exe", "kivpack.1", "README.md", "LICENSE")} | docs

    def test_linux_archive(self):
        top = self.name + "-linux-x86_64"
        with tarfile.open(os.path.join(self.runs[0], top + ".tar.gz")) as tar:
            members = tar.getmembers()
            files = {m.name for m in members if m.isfile()}
            self.assertEqual(files, self.common(top) | {top + "/kivpack"})
            for m in members:
                self.assertEqual((m.uid, m.gid, m.mtime), (0, 0, EPOCH), m.name)
            self.assertEqual(tar.getmember(top + "/kivpack").mode, 0o755)
            self.assertEqual(tar.getmember(top + "/README.md").mode, 0o644)
            with open(os.environ["KIV_STUB"], "rb") as f:
                self.assertEqual(tar.extractfile(top + "/setup.exe").read(), f.read())

    def test_windows_archive(self):
        top = self.name + "-windows-x86_64"
        with zipfile.ZipFile(os.path.join(self.runs[0], top + ".zip")) as z:
            self.assertEqual(set(z.namelist()),
                             self.common(top) | {top + "/kivpack.exe", top + "/kivpack.txt"})
            want = time.gmtime(EPOCH)[:6]
            for info in z.infolist():
                self.assertEqual(info.date_time, want, info.filename)
            with open(os.environ["KIVPACK_EXE"], "rb") as f:
                self.assertEqual(z.read(top + "/kivpack.exe"), f.read())

    def test_sums_and_the_same_bytes_again(self):
        sums = os.path.join(self.runs[0], self.name + "-SHA256SUMS")
        with open(sums) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 2)
        for line in lines:
            digest, name = line.split("  ")
            with open(os.path.join(self.runs[0], name), "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest)
        self.assertEqual(sorted(os.listdir(self.runs[0])), sorted(os.listdir(self.runs[1])))
        for name in os.listdir(self.runs[0]):
            with open(os.path.join(self.runs[0], name), "rb") as a, \
                    open(os.path.join(self.runs[1], name), "rb") as b:
                self.assertTrue(a.read() == b.read(), name + " differs between runs")


if __name__ == "__main__":
    BUILD, SOURCE = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
