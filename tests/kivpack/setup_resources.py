"""Setups built around the real stub for the kivpack tests, and their stub
read back with python3-pefile: its resources, and the texts of a dialog
template, parsed here independently of kivpack's own code.

Needs KIVPACK and KIV_STUB (the built setup.exe); the tests of
`PackedSetupTest` are skipped without the stub."""

import json
import os
import struct
import subprocess
import sys
import unittest

import pefile

sys.path.insert(0, os.path.dirname(__file__))
from containers import pattern, secondary_image  # noqa: E402
from scratch import Scratch  # noqa: E402

KIVPACK = os.environ["KIVPACK"]
STUB = os.environ.get("KIV_STUB", "")

RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 14, 16, 24


def resources(pe):
    """{(type, name, language): bytes} of every resource."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                s = lang.data.struct
                out[(t.id, n.id, lang.id)] = pe.get_data(s.OffsetToData, s.Size)
    return out


def _text(data, at):
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def _name_or_number(data, at):
    first = struct.unpack_from("<H", data, at)[0]
    if first == 0:
        return None, at + 2
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    return _text(data, at)


def dialog_controls(data):
    """[(id, class, text or resource number, style)] of a standard dialog
    template, in order."""
    style, _, count = struct.unpack_from("<IIH", data, 0)
    at = 18
    for _ in range(3):  # menu, class, title
        _, at = _name_or_number(data, at)
    if style & 0x40:
        _, at = _text(data, at + 2)
    controls = []
    for _ in range(count):
        at = (at + 3) & ~3
        cstyle, _, _, _, _, _, cid = struct.unpack_from("<IIhhhhH", data, at)
        cls, at = _name_or_number(data, at + 18)
        text, at = _name_or_number(data, at)
        extra = struct.unpack_from("<H", data, at)[0]
        at += 2 + extra
        controls.append((cid, cls, text, cstyle))
    return controls


@unittest.skipUnless(os.path.isfile(STUB), "no built stub (KIV_STUB)")
class PackedSetupTest(Scratch):
    """`kivpack build` around the real stub, in a fresh folder, of a small
    secondary program (`self.program`, its bytes `self.program_image`). The
    stub itself is `self.stub`, as a PE `self.stub_pe`. Builds go without the
    private folder unless a test asks for it (private_folder=True), so that
    each test sees only the resources of the options it is about."""

    @classmethod
    def setUpClass(cls):
        with open(STUB, "rb") as f:
            cls.stub = f.read()
        cls.stub_pe = pefile.PE(data=cls.stub)

    def setUp(self):
        super().setUp()
        self.program_image = secondary_image(extra=pattern(3000, 5))
        self.program = self.write("program.exe", self.program_image)

    def build(self, *options, stub=STUB, out="setup.exe", private_folder=False):
        """Runs `kivpack build` into `out`, removed first; gives the
        completed process and the output's path."""
        path = self.path(out)
        if os.path.exists(path):
            os.remove(path)
        plain = [] if private_folder else ["--no-private-folder"]
        r = subprocess.run([KIVPACK, "build", "-o", path, "--stub", stub, "--program",
                            self.program, *plain, *options], capture_output=True, timeout=600)
        return r, path

    def listed(self, path):
        """`kivpack list --json` of the setup at `path`."""
        r = subprocess.run([KIVPACK, "list", "--json", path], capture_output=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def built_stub(self, *options, private_folder=False):
        """A build that must succeed: its stub as bytes, its `list --json`
        and its path."""
        r, path = self.build(*options, private_folder=private_folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = self.listed(path)
        with open(path, "rb") as f:
            return f.read()[:doc["program"]["offset"]], doc, path

    def built(self, *options):
        """A build that must succeed: its stub as a PE, and its `list --json`."""
        stub, doc, _ = self.built_stub(*options)
        return pefile.PE(data=stub), doc

    def refused(self, options, message=b"", code=1, stub=STUB, private_folder=False):
        """A build that must fail with `code` and `message`, leaving nothing
        behind."""
        r, path = self.build(*options, stub=stub, private_folder=private_folder)
        self.assertEqual(r.returncode, code, r.stderr)
        self.assertIn(message, r.stderr)
        self.assertFalse(os.path.exists(path))
        self.assertEqual([n for n in self.leftovers() if "setup" in n], [])
