"""A temporary folder for each test of the kivpack tests, and files written
into it."""

import os
import tempfile
import unittest


class Scratch(unittest.TestCase):
    """Gives each test a fresh folder, `self.dir`, removed afterwards."""

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="kiv-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        """Writes the bytes `data` to `name` in the folder; gives its path."""
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def leftovers(self):
        return sorted(os.listdir(self.dir))
