"""kivpack's reading side against containers made by containers.py:
list, extract, verify and expand, their exit codes and their messages."""

import json
import os
import struct
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from containers import (container, integrity_record, literal_stream, rewritten,  # noqa: E402
                        secondary_image, trailer)
from scratch import Scratch  # noqa: E402

KIVPACK = os.environ["KIVPACK"]


def run(*args):
    return subprocess.run([KIVPACK, *args], capture_output=True, timeout=600)


class ListTest(Scratch):
    def test_json_names_mode_slots_and_expanded_size(self):
        cases = [
            ("program", dict(program=literal_stream(b"abc")), "program", 3),
            ("library", dict(library=literal_stream(b"hello")), "library", 5),
            ("both", dict(program=literal_stream(b"p"), library=literal_stream(b"ll")), "program", 1),
            ("none", dict(info=[b"x"]), None, None),
        ]
        for name, parts, mode, size in cases:
            with self.subTest(name):
                data, slots = container(**parts)
                r = run("list", "--json", self.write(name, data))
                self.assertEqual(r.returncode, 0, r.stderr)
                doc = json.loads(r.stdout)
                self.assertEqual(doc["mode"], mode)
                self.assertEqual(doc["expanded_size"], size)
                self.assertEqual(doc["program"]["offset"], slots.get("program", (0, 0))[0])
                self.assertEqual(len(doc["info"]), 4)

    def test_text_listing_and_damaged_file(self):
        data, _ = container(program=literal_stream(b"abc"), info=[b"1", b"", b"33"])
        r = run("list", self.write("ok", data))
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"mode:           program", r.stdout)
        self.assertIn(b"expanded size:  3", r.stdout)
        r = run("list", self.write("bad", data[:-1]))
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith(b"kivpack: "), r.stderr)


class StoredRecordTest(Scratch):
    """A stored record in front of the integrity record: list shows which
    image is kept as it is, and its length as the expanded size."""

    def test_list_shows_stored_images(self):
        image = secondary_image(extra=bytes(range(256)) * 8)
        library = literal_stream(b"library")

        def stored(marks):
            return b"KivStore" + struct.pack("<I", marks)

        cases = [
            # name, record in front of the trailer, program stored, library
            # stored, expanded size, text line
            ("program stored", stored(1) + integrity_record(image), True, False, len(image),
             b"(stored)"),
            ("nothing marked", stored(0) + integrity_record(image), False, False, None, None),
            ("no integrity record", stored(1), False, False, None, None),
            ("magic spelt otherwise", b"KIVSTORE" + stored(1)[8:] + integrity_record(image),
             False, False, None, None),
            ("marks a library that is not there", stored(3) + integrity_record(image), False,
             False, None, b"stored record:  cannot be true"),
        ]
        for name, record, program_stored, library_stored, size, line in cases:
            with self.subTest(name):
                # The program's bytes as they are, or a library stream beside them.
                data, _ = container(program=image, info=[b"info"], record=record)
                path = self.write(name.replace(" ", "_"), data)
                r = run("list", "--json", path)
                self.assertEqual(r.returncode, 0, r.stderr)
                doc = json.loads(r.stdout)
                self.assertIs(doc["program"]["stored"], program_stored)
                self.assertIs(doc["library"]["stored"], library_stored)
                if size is not None:
                    self.assertEqual(doc["expanded_size"], size)
                text = run("list", path).stdout
                if line:
                    self.assertIn(line, text)
                else:
                    self.assertNotIn(b"stored", text)
        # A stored library behind a program stream: the program is chosen.
        data, _ = container(program=literal_stream(b"abc"), library=image,
                            record=stored(2) + integrity_record(b"abc"))
        doc = json.loads(run("list", "--json", self.write("library", data)).stdout)
        self.assertEqual((doc["program"]["stored"], doc["library"]["stored"]), (False, True))
        self.assertEqual(doc["expanded_size"], 3)


    def test_verify_checks_a_stored_image_as_it_is(self):
        image = secondary_image(extra=bytes(range(256)) * 8)
        blobs = [b"zero", b"", b"two"]
        store = b"KivStore" + struct.pack("<I", 1)

        def flipped(data, at):
            return data[:at] + bytes([data[at] ^ 0x10]) + data[at + 1:]

        cases = [
            # name, program bytes, record, exit code, what stdout or stderr holds
            ("sound", image, store + integrity_record(image, blobs), 0,
             b"ok, program mode, integrity record checked"),
            ("a byte damaged", flipped(image, 1000), store + integrity_record(image, blobs), 1,
             b"the CRC-32 of the image and the setup information is"),
            ("a length the record does not vouch for", image,
             store + integrity_record(image[:-1], blobs), 1, b"the stored record cannot be true"),
            ("no Windows program", b"not a program" * 10,
             store + integrity_record(b"not a program" * 10, blobs), 1, b"program image at offset"),
        ]
        for name, program, record, code, text in cases:
            with self.subTest(name):
                data, _ = container(program=program, info=blobs, record=record)
                r = run("verify", self.write(name.replace(" ", "_"), data))
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(text, r.stdout + r.stderr)


class IntegrityRecordTest(Scratch):
    """A record in front of the trailer: list shows it, extract and verify
    check it as the bootstrapper does."""

    IMAGE = secondary_image(extra=bytes(range(256)) * 20)
    BLOBS = [b"zero", b"", b"two!" * 300]

    def setup_file(self, name, record):
        data, slots = container(program=literal_stream(self.IMAGE), info=self.BLOBS, record=record)
        return self.write(name, data), slots

    def test_list_shows_the_record_or_null(self):
        good = integrity_record(self.IMAGE, self.BLOBS)
        for name, record, check in (
                ("with", good, {"expanded_size": len(self.IMAGE),
                                "crc32": "%08x" % zlib.crc32(self.IMAGE + b"".join(self.BLOBS))}),
                ("without", b"", None),
                ("magic spelt otherwise", b"KIVCHECK" + good[8:], None)):
            with self.subTest(name):
                path, _ = self.setup_file(name.replace(" ", "_"), record)
                r = run("list", "--json", path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(json.loads(r.stdout)["check"], check)
                r = run("list", path)
                self.assertIn(b"integrity:      " + (b"expanded size %d, CRC-32 %s" % (
                    len(self.IMAGE), check["crc32"].encode()) if check else b"no record"), r.stdout)

    def test_extract_and_verify_refuse_what_the_record_does_not_vouch_for(self):
        good = integrity_record(self.IMAGE, self.BLOBS)
        size, crc = struct.unpack("<II", good[8:])
        path, slots = self.setup_file("good", good)
        with open(path, "rb") as f:
            data = f.read()

        def flipped(at):
            spoiled = bytearray(data)
            spoiled[at] ^= 0x40
            return bytes(spoiled)

        record_at = len(data) - 56 - 16
        cases = [
            ("intact", data, None),
            ("byte flipped in the stream", flipped(slots["program"][0] + 100), b"CRC-32"),
            ("byte flipped in blob 2", flipped(slots[2][0] + 5), b"CRC-32"),
            ("size too small", data[:record_at + 8] + struct.pack("<II", size - 1, crc)
             + data[-56:], b"expands to %d bytes, the record says %d" % (size, size - 1)),
            ("size too large", data[:record_at + 8] + struct.pack("<II", size + 1, crc)
             + data[-56:], b"the record says %d" % (size + 1)),
            ("wrong CRC", data[:record_at + 12] + struct.pack("<I", crc ^ 1) + data[-56:],
             b"the record says %08x" % (crc ^ 1)),
        ]
        for name, setup, problem in cases:
            with self.subTest(name):
                path = self.write(name.replace(" ", "_"), setup)
                out = self.path("out-" + name.replace(" ", "_"))
                r = run("extract", path, "-o", out)
                v = run("verify", path)
                if problem is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), rewritten(self.IMAGE, self.BLOBS))
                    self.assertEqual(v.returncode, 0, v.stderr)
                    self.assertIn(b"ok, program mode, integrity record checked", v.stdout)
                    continue
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"Setup.exe is damaged.", r.stderr)
                self.assertFalse(os.path.exists(out))
                self.assertEqual(v.returncode, 1)
                self.assertIn(problem, v.stderr)


class ExtractTest(Scratch):
    def test_writes_the_rewritten_container(self):
        blobs = [b"zero", b"", b"two!", b"three" * 1000]
        image = bytes(range(256)) * 40
        data, _ = container(program=literal_stream(image), info=blobs)
        out = self.path("out")
        r = run("extract", self.write("setup.exe", data), "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), rewritten(image, blobs))

    def test_failures_print_the_bootstrapper_message_and_leave_no_output(self):
        good, slots = container(program=literal_stream(b"x"), info=[b"blob"])
        off, _ = slots[0]
        cases = [
            ("damaged", good[:-1] + b"q", b"Setup.exe is damaged."),
            ("no image", b"MZ" + trailer(info=[(2, 1)]),
             b"This application requires a\n32-bit version of Windows."),
            ("blob past end", good[:-56] + trailer(program=slots["program"], info=[(off, 10 ** 6)]),
             b"Cannot copy setup information\nto temporary file."),
            ("offset 2^31", b"MZ" + trailer(program=(2 ** 31, 1)), b"Setup.exe is damaged."),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                out = self.path("out-" + name.replace(" ", "_"))
                r = run("extract", self.write(name.replace(" ", "_"), data), "-o", out)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(out))
        self.assertFalse([n for n in self.leftovers() if n.startswith("out")])

    def test_output_replaces_an_existing_file_only_when_complete(self):
        out = self.write("out", b"old contents")
        r = run("extract", self.write("bad", b"MZ" + trailer()), "-o", out)
        self.assertEqual(r.returncode, 1)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"old contents")


class VerifyTest(Scratch):
    def test_sound_container(self):
        data, _ = container(program=literal_stream(secondary_image("program")),
                            library=literal_stream(secondary_image("library")), info=[b"1", b"2"])
        r = run("verify", self.write("ok", data))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_reports_images_that_cannot_be_handed_over(self):
        cases = [
            # what, container parts, what each problem says
            ("text as the program", dict(program=b"a licence"), [b"program image at offset 64 is not a Windows program"]),
            ("a DLL as the program", dict(program=secondary_image("library")), [b"program image at offset 64 is a DLL"]),
            ("a program as the library", dict(library=secondary_image("program")),
             [b"library image at offset 64 is a program, not a DLL"]),
            ("decorated entry", dict(library=secondary_image("library", exports=("_Setup@8",))),
             [b"exports _Setup@8 but no entry named exactly Setup"]),
            ("both images wrong", dict(program=b"", library=secondary_image("library", exports=())),
             [b"program image at offset 64 is empty", b"exports no entry named Setup"]),
        ]
        for name, parts, needles in cases:
            with self.subTest(name):
                data, _ = container(**{k: literal_stream(v) for k, v in parts.items()})
                r = run("verify", self.write(name.replace(" ", "_"), data))
                self.assertEqual(r.returncode, 1, r.stdout)
                for needle in needles:
                    self.assertIn(needle, r.stderr)
                self.assertEqual(r.stderr.count(b"\n"), len(needles), r.stderr)

    def test_reports_every_problem(self):
        stream = literal_stream(b"abcd")
        stub = b"MZ" + bytes(14)
        body = stub + stream + b"blob"
        size = len(body) + 56
        cases = [
            ("invalid trailer", body + trailer(signature=b"KIVSETUP"), [b"trailer"]),
            ("no image", body + trailer(info=[(len(stub), 4)]), [b"no secondary setup image"]),
            ("stream longer than slot",
             body + trailer(program=(len(stub), len(stream) - 1)), [b"ends at"]),
            ("blob outside and image past end",
             body + trailer(program=(size + 5, 3), info=[(len(stub), 4), (size - 2, 3)]),
             [b"past the end", b"setup information 1"]),
            ("stream running on into the trailer",
             stub + b"\xff" * 3 + trailer(program=(len(stub), 3)), [b"not at the slot's end 19"]),
        ]
        for name, data, needles in cases:
            with self.subTest(name):
                r = run("verify", self.write(name.replace(" ", "_"), data))
                self.assertEqual(r.returncode, 1)
                for needle in needles:
                    self.assertIn(needle, r.stderr)


class ExpandTest(Scratch):
    def test_expands_streams_and_cut_off_streams(self):
        cases = [
            (bytes([0xB0, 0xD8, 0x80, 0x02, 0x80, 0x00]), b"abababab"),
            (bytes([0xB0, 0x80, 0x04]), b"aaa"),  # ends inside a length field
            (bytes([0xB0, 0x80, 0x07]), b"aaa"),  # the worked example of doc/stream_format.md
            (bytes([0xB0, 0xBF]), b"a"),  # ends inside a window index with bits set
            (b"", b""),
        ]
        for stream, plain in cases:
            with self.subTest(stream=stream.hex()):
                out = self.path("plain")
                r = run("expand", self.write("s", stream), out)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), plain)


class UsageTest(Scratch):
    def test_exit_codes_and_help(self):
        cases = [
            ((), 2), (("--help",), 0), (("nonsense",), 2), (("list",), 2),
            (("list", "--bogus", "x"), 2), (("extract", "x"), 2), (("expand", "a"), 2),
            (("list", "--help"), 0), (("extract", "--help"), 0), (("verify", "--help"), 0),
            (("expand", "--help"), 0), (("list", self.path("missing")), 1),
            (("list", self.dir), 1),
        ]
        for args, code in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, code, r.stderr)
                if code == 0:
                    self.assertIn(b"usage:", r.stdout)
                else:
                    self.assertIn(b"kivpack: ", r.stderr)


if __name__ == "__main__":
    unittest.main()
