"""Setups for unattended deployment: kivpack build --wait and --silent-switch
around the real stub. The setup configuration is read back with an
independent PE reader (python3-pefile) byte for byte; the stub's code and
other resources stay as they were; list and list --json show what the
bootstrapper would do, a configuration it would ignore as none; wrong
options are refused with no output.

Needs KIVPACK and KIV_STUB (the built setup.exe); skipped without the stub."""

import os
import struct
import subprocess
import sys
import unittest

import pefile

sys.path.insert(0, os.path.dirname(__file__))
import icons  # noqa: E402
from setup_resources import KIVPACK, PackedSetupTest  # noqa: E402


def config_record(wait, switch=b"", private_folder=False):
    """The record as doc/setup_config.md describes it."""
    flags = (1 if wait else 0) | (2 if private_folder else 0)
    return (b"KivC" + (1).to_bytes(2, "little") + flags.to_bytes(2, "little") +
            len(switch).to_bytes(2, "little") + switch)


def older_stub(stub):
    """`stub` with the file version of its version details set back to
    1.0.0.1, as stubs were before the private folder."""
    data = bytearray(stub)
    fixed = data.index(struct.pack("<I", 0xFEEF04BD))
    struct.pack_into("<II", data, fixed + 8, 0x00010000, 0x00000001)  # FileVersionMS, LS
    return bytes(data)


def named_resources(pe):
    """{(type name, resource name, language): (bytes, file offset)} of the
    named resources."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                if t.name is not None:
                    s = lang.data.struct
                    key = (str(t.name), str(n.name) if n.name is not None else n.id, lang.id)
                    out[key] = (pe.get_data(s.OffsetToData, s.Size),
                                pe.get_offset_from_rva(s.OffsetToData))
    return out


class DeploymentOptions(PackedSetupTest):
    def listing(self, path):
        """`kivpack list` as {field: value}, and `kivpack list --json`."""
        text = subprocess.run([KIVPACK, "list", path], capture_output=True, timeout=600)
        self.assertEqual(text.returncode, 0, text.stderr)
        lines = dict(line.split(":", 1) for line in text.stdout.decode().splitlines())
        return {k: v.strip() for k, v in lines.items()}, self.listed(path)

    def test_the_record_is_its_own_resource_and_nothing_else_changes(self):
        cases = [
            ([], None),
            (["--wait"], config_record(True)),
            (["--wait", "--silent-switch", "/VerySilent"], config_record(True, b"/VerySilent")),
            (["--silent-switch=-q", "--wait"], config_record(True, b"-q")),
        ]
        for options, record in cases:
            with self.subTest(options=options):
                # English alone, so that the record is the only change.
                stub, _, path = self.built_stub(*options, "--languages", "en")
                text, doc = self.listing(path)
                if record is None:
                    self.assertEqual(stub, self.stub, "without the options: byte for byte")
                    continue
                pe = pefile.PE(data=stub)
                self.assertEqual({k: v[0] for k, v in named_resources(pe).items()},
                                 {("KIVSETUP", "CONFIG", 0): record})
                for a, b in zip(self.stub_pe.sections[:-1], pe.sections[:-1]):
                    self.assertEqual(a.get_data(), b.get_data(), a.Name)
                self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())
                self.assertEqual(pe.FileInfo[0][0].StringTable[0].entries[b"ProductName"],
                                 b"Kiv Setup")

    def test_list_shows_wait_and_switch(self):
        cases = [
            ([], "no", "none", False, None),
            (["--wait"], "yes", "none", True, None),
            (["--wait", "--silent-switch", "/S"], "yes", "/S", True, "/S"),
        ]
        for options, wait_text, switch_text, wait, switch in cases:
            with self.subTest(options=options):
                _, _, path = self.built_stub(*options)
                text, doc = self.listing(path)
                self.assertEqual((text["wait"], text["silent switch"]), (wait_text, switch_text))
                self.assertIs(doc["wait"], wait)
                self.assertEqual(doc["silent_switch"], switch)

    def test_the_private_folder_is_on_unless_refused(self):
        cases = [
            # options, private folder, the record (None: the stub byte for byte)
            ([], True, config_record(False, private_folder=True)),
            (["--wait"], True, config_record(True, private_folder=True)),
            (["--wait", "--silent-switch", "/S"], True, config_record(True, b"/S", True)),
            (["--no-private-folder"], False, None),
            (["--no-private-folder", "--wait"], False, config_record(True)),
        ]
        for options, private_folder, record in cases:
            with self.subTest(options=options):
                stub, _, path = self.built_stub(*options, "--languages", "en",
                                                private_folder=True)
                text, doc = self.listing(path)
                self.assertEqual(text["private folder"], "yes" if private_folder else "no")
                self.assertIs(doc["private_folder"], private_folder)
                if record is None:
                    self.assertEqual(stub, self.stub, "no record: byte for byte")
                    continue
                pe = pefile.PE(data=stub)
                self.assertEqual({k: v[0] for k, v in named_resources(pe).items()},
                                 {("KIVSETUP", "CONFIG", 0): record})

    def test_an_older_stub_is_refused_unless_the_folder_is_refused_too(self):
        old = self.write("old-stub.exe", older_stub(self.stub))
        for options in ([], ["--wait"]):
            with self.subTest(options=options):
                self.refused(options, b"--no-private-folder", stub=old, private_folder=True)
                self.refused(options, b"1.0.0.1 is older", stub=old, private_folder=True)
        r, path = self.build("--wait", stub=old, private_folder=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual((self.listed(path)["wait"], self.listed(path)["private_folder"]),
                         (True, False))
        # A stub without version details cannot say that it knows the flag.
        bare = self.write("bare.exe", b"MZ" + bytes(300))
        self.refused([], b"no version details", stub=bare, private_folder=True)

    def test_a_record_the_bootstrapper_would_ignore_lists_as_none(self):
        _, _, path = self.built_stub("--wait", "--silent-switch", "/S")
        with open(path, "rb") as f:
            data = bytearray(f.read())
        _, doc = self.listing(path)
        pe = pefile.PE(data=bytes(data[:doc["program"]["offset"]]))
        _, offset = named_resources(pe)[("KIVSETUP", "CONFIG", 0)]
        for what, at, value in [("newer version", 4, 2), ("damaged signature", 0, ord("k")),
                                ("unknown flag", 6, 5)]:
            with self.subTest(what):
                changed = bytearray(data)
                changed[offset + at] = value
                damaged = self.write("damaged.exe", changed)
                text, doc = self.listing(damaged)
                self.assertTrue(text["wait"].startswith("no (its configuration is"), text)
                self.assertEqual(text["silent switch"], "none")
                self.assertEqual((doc["wait"], doc["silent_switch"]), (False, None))

    def test_goes_with_branding(self):
        ico = self.write("product.ico", icons.ico())
        _, _, path = self.built_stub("--icon", ico, "--version-string", "ProductName=Acme",
                                     "--wait", "--silent-switch", "/S")
        text, doc = self.listing(path)
        self.assertEqual((doc["product_name"], doc["wait"], doc["silent_switch"]),
                         ("Acme", True, "/S"))

    def test_wrong_options_are_refused_without_output(self):
        cases = [
            (["--silent-switch", "/S"], 2, b"needs --wait"),
            (["--wait", "--silent-switch", "/S", "--silent-switch", "/T"], 2, b"more than once"),
            (["--wait", "--silent-switch", ""], 1, b"one word"),
            (["--wait", "--silent-switch", "/a b"], 1, b"one word"),
            (["--wait", "--silent-switch", "/caf\u00e9"], 1, b"one word"),
            (["--wait", "--silent-switch", "/" + "s" * 63], 1, b"one word"),
        ]
        for options, code, message in cases:
            with self.subTest(options=options):
                self.refused(options, message, code)
        _, _, path = self.built_stub("--wait", "--silent-switch", "/" + "s" * 62)
        self.assertEqual(self.listing(path)[1]["silent_switch"], "/" + "s" * 62)


if __name__ == "__main__":
    unittest.main()
