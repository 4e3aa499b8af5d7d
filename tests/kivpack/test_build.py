#!/usr/bin/python3
"""kivpack build and compress, read back with list, extract, verify and expand.

Usage: test_build.py KIVPACK [unittest options]
"""
import json
import os
import pty
import random
import struct
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import scratch  # noqa: E402
from containers import secondary_image  # noqa: E402

KIVPACK = None
SIGNATURE = b"KivSetup"
TRAILER = 56
RECORD = 16


def trailer_bytes(slots):
    """The 56-byte trailer for six (offset, length) slots."""
    return b"".join(struct.pack("<II", o, n) for o, n in slots) + SIGNATURE


def sample(size, seed):
    """Bytes that compress somewhat: text-like runs, zeros and noise."""
    rng = random.Random(seed)
    words = [b"setup ", b"image ", b"window ", b"\x00\x00\x00\x00", b"MZ\x90\x00", b"data "]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) if rng.random() < 0.8 else bytes([rng.randrange(256)])
    return bytes(out[:size])


class Scratch(scratch.Scratch):
    def setUp(self):
        super().setUp()
        self.stub = self.write("stub.exe", b"MZ" + sample(3000, 1))

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def kivpack(self, *args, timeout=600):
        # The hand-made stub has neither resources nor version details, so it
        # cannot carry a setup configuration: it is packed without the private
        # folder, which copies it byte for byte.
        if args and args[0] == "build" and self.stub in args and "--no-private-folder" not in args:
            args = (*args, "--no-private-folder")
        return subprocess.run([KIVPACK, *args], capture_output=True, timeout=timeout)


class BuildReadsBack(Scratch):
    """Every combination of images and blobs comes back as it went in."""

    CASES = [
        # what, program size, library size, blob sizes (None: not given)
        ("program and three blobs", 20000, None, [10, 0, None, 7000]),
        ("library only, no blobs", None, 5000, [None, None, None, None]),
        ("both images: the program wins", 3000, 4000, [1, 2, 3, 4]),
        ("the smallest program image", 0, None, [5, None, None, None]),
        ("image across the window wrap", 4097, None, [None, None, 9, None]),
    ]

    def test_layout_and_read_back(self):
        for what, program_size, library_size, blob_sizes in self.CASES:
            with self.subTest(what):
                args = ["build", "-o", self.path("setup.exe"), "--stub", self.stub]
                program = library = None
                if program_size is not None:
                    program = secondary_image("program", extra=sample(program_size, 2))
                    args += ["--program", self.write("program.exe", program)]
                if library_size is not None:
                    library = secondary_image("library", extra=sample(library_size, 3))
                    args += ["--library", self.write("library.dll", library)]
                blobs = []
                for i, size in enumerate(blob_sizes):
                    blob = b"" if size is None else sample(size, 10 + i)
                    blobs.append(blob)
                    if size is not None:
                        args += ["--info%d" % i, self.write("info%d" % i, blob)]
                result = self.kivpack(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")  # no progress when not a terminal

                built = self.read("setup.exe")
                stub = self.read("stub.exe")
                self.assertEqual(built[: len(stub)], stub)
                listing = self.kivpack("list", "--json", self.path("setup.exe"))
                self.assertEqual(listing.returncode, 0, listing.stderr)
                info = json.loads(listing.stdout)

                # Back to back in slot order; empty pieces take no room.
                position = len(stub)
                for key, image in (("program", program), ("library", library)):
                    slot = info[key]
                    if image is None:
                        self.assertEqual(slot, {"offset": 0, "length": 0, "stored": False})
                        continue
                    self.assertEqual(slot["offset"], position)
                    self.assertGreater(slot["length"], 0)
                    position += slot["length"]
                new_slots = []
                rewritten = program if program is not None else library
                for i, blob in enumerate(blobs):
                    if not blob:
                        self.assertEqual(info["info"][i], {"offset": 0, "length": 0})
                        new_slots.append((0, 0))
                        continue
                    self.assertEqual(info["info"][i], {"offset": position, "length": len(blob)})
                    self.assertEqual(built[position : position + len(blob)], blob)
                    position += len(blob)
                    new_slots.append((len(rewritten), len(blob)))
                    rewritten += blob
                # The integrity record between the last piece and the trailer:
                # the chosen image's size, and the CRC-32 of what the
                # bootstrapper writes (image, then the non-empty blobs).
                self.assertEqual(len(built), position + RECORD + TRAILER)
                magic, size, crc = struct.unpack_from("<8sII", built, position)
                self.assertEqual(magic, b"KivCheck")
                chosen = program if program is not None else library
                self.assertEqual(size, len(chosen))
                self.assertEqual(crc, zlib.crc32(chosen + b"".join(blobs)))
                self.assertEqual(info["check"], {"expanded_size": size, "crc32": "%08x" % crc})
                self.assertEqual(info["mode"], "program" if program is not None else "library")
                self.assertEqual(info["expanded_size"], len(chosen))

                # What the bootstrapper would leave behind.
                rewritten += trailer_bytes([(0, 0), (0, 0)] + new_slots)
                extracted = self.kivpack("extract", self.path("setup.exe"), "-o", self.path("x"))
                self.assertEqual(extracted.returncode, 0, extracted.stderr)
                self.assertEqual(self.read("x"), rewritten)

                verified = self.kivpack("verify", self.path("setup.exe"))
                self.assertEqual(verified.returncode, 0, verified.stderr)
                self.assertIn(b"integrity record checked", verified.stdout)

                # The library image, when the program hides it, still expands.
                if program is not None and library is not None:
                    lib = info["library"]
                    self.write("lib.stream", built[lib["offset"] : lib["offset"] + lib["length"]])
                    self.assertEqual(
                        self.kivpack("expand", self.path("lib.stream"), self.path("lib")).returncode,
                        0,
                    )
                    self.assertEqual(self.read("lib"), library)


class StoredImages(Scratch):
    """--compress: an image that compression would not shrink is kept as it
    is, marked by a stored record in front of the integrity record, and reads
    back through list, verify and extract like any other."""

    STORE_TAIL = 12 + RECORD + TRAILER

    def build(self, program, *extra):
        return self.kivpack("build", "-o", self.path("setup.exe"), "--stub", self.stub,
                            "--program", self.write("program.exe", program),
                            "--info0", self.write("info0", b"blob zero"), *extra)

    def test_round_trip_and_the_choice(self):
        noise = secondary_image(extra=random.Random(7).randbytes(300000))
        program_like = secondary_image(extra=sample(300000, 8))
        blob = b"blob zero"
        cases = [
            # name, image, --compress (None: the default), stored, a note on stderr
            ("auto, random data", noise, None, True, True),
            ("auto, program-like data", program_like, None, False, False),
            ("auto given, random data", noise, "auto", True, True),
            ("always, random data", noise, "always", False, False),
            ("never, program-like data", program_like, "never", True, False),
        ]
        for name, image, mode, stored, note in cases:
            with self.subTest(name):
                r = self.build(image, *([] if mode is None else ["--compress", mode]))
                self.assertEqual(r.returncode, 0, r.stderr)
                if note:
                    self.assertIn(b"program image is stored as it is", r.stderr)
                else:
                    self.assertEqual(r.stderr, b"")
                built = self.read("setup.exe")
                info = json.loads(self.kivpack("list", "--json", self.path("setup.exe")).stdout)
                self.assertIs(info["program"]["stored"], stored)
                slot = info["program"]
                mark = built[-self.STORE_TAIL : -(RECORD + TRAILER)]
                if stored:
                    self.assertEqual(built[slot["offset"] : slot["offset"] + slot["length"]], image)
                    self.assertEqual(mark, b"KivStore" + struct.pack("<I", 1))
                else:
                    self.assertNotEqual(slot["length"], len(image))  # a stream, not the bytes
                    # No stored image, no stored record: the layout as it was.
                    self.assertNotIn(b"KivStore", built[-self.STORE_TAIL :])
                    self.assertEqual(len(built), slot["offset"] + slot["length"] + len(blob)
                                     + RECORD + TRAILER)

                verified = self.kivpack("verify", self.path("setup.exe"))
                self.assertEqual(verified.returncode, 0, verified.stderr)
                extracted = self.kivpack("extract", self.path("setup.exe"), "-o", self.path("x"))
                self.assertEqual(extracted.returncode, 0, extracted.stderr)
                self.assertEqual(self.read("x"), image + blob + trailer_bytes(
                    [(0, 0), (0, 0), (len(image), len(blob)), (0, 0), (0, 0), (0, 0)]))

    def test_a_damaged_stored_image_is_caught(self):
        image = secondary_image(extra=random.Random(9).randbytes(100000))
        r = self.build(image, "--compress", "never")
        self.assertEqual(r.returncode, 0, r.stderr)
        built = bytearray(self.read("setup.exe"))
        offset = json.loads(self.kivpack("list", "--json", self.path("setup.exe")).stdout)[
            "program"]["offset"]
        built[offset + 50000] ^= 0x04
        self.write("damaged.exe", bytes(built))
        verified = self.kivpack("verify", self.path("damaged.exe"))
        self.assertEqual(verified.returncode, 1, verified.stdout)
        extracted = self.kivpack("extract", self.path("damaged.exe"), "-o", self.path("x"))
        self.assertEqual(extracted.returncode, 1)
        self.assertIn(b"Setup.exe is damaged.", extracted.stderr)
        self.assertFalse(os.path.exists(self.path("x")), "a damaged setup extracted")

    def test_compress_takes_three_words(self):
        r = self.build(secondary_image(), "--compress", "sometimes")
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b"--compress takes auto, always or never", r.stderr)
        self.assertFalse(os.path.exists(self.path("setup.exe")))


class CompressExpand(Scratch):
    def test_round_trip(self):
        inputs = {
            "empty": b"",
            "zeros": bytes(10000),
            "mixed": sample(70000, 4),
            "noise": random.Random(5).randbytes(9000),
        }
        for name, data in inputs.items():
            with self.subTest(name):
                self.write(name, data)
                c = self.kivpack("compress", self.path(name), self.path(name + ".lz"))
                self.assertEqual(c.returncode, 0, c.stderr)
                e = self.kivpack("expand", self.path(name + ".lz"), self.path(name + ".out"))
                self.assertEqual(e.returncode, 0, e.stderr)
                self.assertEqual(self.read(name + ".out"), data)
                # At most one literal (9 bits) per byte and the end marker.
                self.assertLessEqual(len(self.read(name + ".lz")), (9 * len(data) + 13 + 7) // 8)

    def test_missing_input_leaves_no_output(self):
        c = self.kivpack("compress", self.path("nope"), self.path("out"))
        self.assertEqual(c.returncode, 1)
        self.assertFalse(os.path.exists(self.path("out")))


class Refusals(Scratch):
    """Each refusal exits as listed and leaves no OUT behind."""

    def sparse(self, name, size):
        with open(self.path(name), "wb") as f:
            f.truncate(size)
        return self.path(name)

    def test_refusals(self):
        program = self.write("program.exe", secondary_image(extra=sample(5000, 6)))
        self.write("empty", b"")
        os.mkdir(self.path("folder"))
        built = self.path("built.exe")
        made = self.kivpack("build", "-o", built, "--stub", self.stub, "--program", program)
        self.assertEqual(made.returncode, 0, made.stderr)
        # A stub whose last 56 bytes are a trailer, though the file is no setup.
        trailer_stub = self.write("tail.exe", b"MZ" + trailer_bytes([(0, 0)] * 6))
        cases = [
            ("missing input", ["--stub", self.stub, "--program", program, "--info1", self.path("nope")], 1, b"nope"),
            ("missing stub", ["--stub", self.path("nope"), "--program", program], 1, b"nope"),
            ("input is a folder", ["--stub", self.stub, "--library", self.path("folder")], 1, b"directory"),
            ("empty stub", ["--stub", self.path("empty"), "--program", program], 1, b"empty"),
            ("stub is a built setup", ["--stub", built, "--program", program], 1, b"trailer"),
            ("stub ends in a trailer", ["--stub", trailer_stub, "--program", program], 1, b"trailer"),
            ("no image", ["--stub", self.stub, "--info0", program], 2, b"image"),
            ("unknown option", ["--stub", self.stub, "--program", program, "--info4", program], 2, b"--info4"),
            ("setup of 2 GiB",
             ["--stub", self.stub, "--program", program, "--info2", self.sparse("big", 1 << 31)], 1, b"2 GiB"),
            ("setup of exactly 2^31 bytes before its image",
             ["--stub", self.stub, "--program", program,
              "--info3", self.sparse("edge", (1 << 31) - 3002 - RECORD - TRAILER)], 1, b"2 GiB"),
            ("extracted setup of 2 GiB",
             ["--stub", self.stub, "--program", self.sparse("huge.exe", (1 << 31) - 100),
              "--info0", self.write("blob", bytes(44))], 1, b"2 GiB"),
        ]
        for what, args, code, message in cases:
            with self.subTest(what):
                out = self.path("out.exe")
                # Refused before anything is compressed or copied.
                result = self.kivpack("build", "-o", out, *args)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith("out")), [])

    def refuse(self, args, message, inputs, out=None):
        """Runs a command that must be refused: exit 1 with `message`, the
        inputs unchanged, no output and no temporary file beside it."""
        def contents(p):
            with open(p, "rb") as f:
                return f.read()

        before = {p: contents(p) for p in inputs}
        names = set(os.listdir(self.dir))
        result = self.kivpack(*args)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(message, result.stderr)
        for p, data in before.items():
            self.assertTrue(contents(p) == data, "%s changed" % p)
        self.assertEqual(set(os.listdir(self.dir)), names)
        if out is not None:
            self.assertFalse(os.path.exists(out))

    def test_images_that_can_only_fail(self):
        program = secondary_image("program", extra=sample(3000, 7))
        cases = [
            # what, option, image, what the message says
            ("empty program", "--program", b"", b"is empty"),
            ("text as the program", "--program", b"licence text\n" * 20, b"no PE header"),
            ("MZ without a PE header", "--program", b"MZ" + bytes(300), b"no PE header"),
            ("a DLL as the program", "--program", secondary_image("library"), b"give it with --library"),
            ("empty library", "--library", b"", b"is empty"),
            ("text as the library", "--library", b"not a dll", b"no PE header"),
            ("a program as the library", "--library", program, b"give it with --program"),
            ("a 64-bit DLL", "--library", secondary_image("library", machine=0x8664), b"32-bit"),
            ("no exports", "--library", secondary_image("library", exports=()), b"exports no entry named Setup"),
            ("other exports", "--library", secondary_image("library", exports=("Install", "Remove")),
             b"exports no entry named Setup"),
            ("stdcall decoration", "--library", secondary_image("library", exports=("Setup@8",)),
             b"exports Setup@8 but no entry named exactly Setup"),
            ("decoration with underscore", "--library", secondary_image("library", exports=("_Setup@8",)),
             b"exports _Setup@8 but"),
            ("C++ name", "--library", secondary_image("library", exports=("?Setup@@YGHPBD0@Z",)),
             b"exports ?Setup@@YGHPBD0@Z but"),
            ("letter case", "--library", secondary_image("library", exports=("SETUP",)), b"exports SETUP but"),
        ]
        for what, option, image, message in cases:
            with self.subTest(what):
                path = self.write("image", image)
                out = self.path("setup.exe")
                self.refuse(["build", "-o", out, "--stub", self.stub, option, path], message,
                            [path, self.stub], out)
        # Both given: each is checked, though only the program would run.
        good = self.write("program.exe", program)
        bad = self.write("bad.dll", secondary_image("library", exports=("Setup@8",)))
        self.refuse(["build", "-o", self.path("setup.exe"), "--stub", self.stub, "--program", good,
                     "--library", bad], b"Setup@8", [good, bad], self.path("setup.exe"))
        # The advice for the decorated name says how to export the plain one.
        r = self.kivpack("build", "-o", self.path("setup.exe"), "--stub", self.stub, "--library", bad)
        for advice in (b"--kill-at", b".def", b"EXPORTS Setup", b'extern "C"'):
            self.assertIn(advice, r.stderr)

    def test_an_output_that_is_an_input(self):
        program = self.write("program.exe", secondary_image(extra=sample(2000, 8)))
        info = self.write("licence.txt", b"licence")
        os.symlink("program.exe", self.path("link.exe"))
        os.link(info, self.path("hard.txt"))
        os.mkdir(self.path("sub"))
        built = self.path("built.exe")
        self.assertEqual(self.kivpack("build", "-o", built, "--stub", self.stub, "--program",
                                      program).returncode, 0)
        base = ["--stub", self.stub, "--program", program, "--info1", info]
        cases = [
            ("the program", ["build", "-o", program, *base], b"the --program file"),
            ("the program by another spelling",
             ["build", "-o", self.path("sub/../program.exe"), *base], b"the --program file"),
            ("a symbolic link to the program", ["build", "-o", self.path("link.exe"), *base],
             b"the --program file"),
            ("a hard link to a blob", ["build", "-o", self.path("hard.txt"), *base],
             b"the --info1 file"),
            ("the stub", ["build", "-o", self.stub, *base], b"the --stub file"),
            ("the setup to extract", ["extract", built, "-o", built], b"the setup to extract"),
            ("a link to the setup to extract",
             ["extract", self.path("sub/../built.exe"), "-o", built], b"extract to another file"),
        ]
        for what, args, message in cases:
            with self.subTest(what):
                self.refuse(args, message, [program, info, self.stub, built])

    def test_output_is_required(self):
        result = self.kivpack("build", "--stub", self.stub, "--program", self.stub)
        self.assertEqual(result.returncode, 2)


@unittest.skipIf(os.environ.get("KIVPACK_WINDOWS") == "1", "Wine gives no console")
class ProgressOnATerminal(Scratch):
    """A long compression shows its percentage on a terminal, then leaves the
    line blank (with blanks, which every console understands)."""

    def test_drawn_then_cleared(self):
        # Incompressible bytes: long enough to pass the half second before
        # the first percentage is drawn.
        big = self.write("big.bin", random.Random(5).randbytes(48 << 20))
        master, slave = pty.openpty()
        p = subprocess.Popen([KIVPACK, "compress", big, self.path("big.lz")],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal is closed once kivpack has ended
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        self.assertEqual(p.wait(timeout=600), 0)
        self.assertIn(b"\rkivpack: compressing " + big.encode(), shown)
        last = shown.rsplit(b"%", 1)[-1]  # after the last percentage drawn
        self.assertRegex(last, rb"^\r {%d,}\r$" % len(b"kivpack: compressing " + big.encode()))


if __name__ == "__main__":
    KIVPACK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
