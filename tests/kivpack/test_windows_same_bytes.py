#!/usr/bin/python3
"""kivpack.exe (64-bit Windows, under Wine) against the Linux kivpack: the same
command lines in two folders named in Cyrillic and CJK, over inputs named
the same way, must give the same exit status, the same standard output, the
same messages in their fixed part, and byte-identical output files.

Each row of COMMANDS is one command line. Names in braces are files of the
run's folder: inputs made by setUpClass, outputs written by earlier rows
(rows run in order, so a later row may read what an earlier one wrote).
New options get a row here.

Needs KIVPACK (the Linux build), KIVPACK_EXE (kivpack.exe) and KIV_STUB
(setup.exe, also the stub built into both)."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import icons  # noqa: E402
from containers import (container, integrity_record, literal_stream, pattern,  # noqa: E402
                        secondary_image)

LINUX = os.environ["KIVPACK"]
WINDOWS = [sys.executable, os.path.join(HERE, "kivpack_under_wine.py")]
STUB = os.environ["KIV_STUB"]

FOLDER = "Загрузки 下载"
PROGRAM = "программа 安装程序.exe"
LIBRARY = "библиотека 库.dll"
LICENCE = "лицензия 许可 𠀀.txt"  # U+20000: a pair of surrogates in UTF-16
BRANDED = "сетап 品牌 𠀀.exe"

# (what, exit status, arguments, files it writes).
COMMANDS = [
    ("version", 0, ["--version"], []),
    ("help", 0, ["--help"], []),
    ("build, program and blobs", 0,
     ["build", "-o", "{setup.exe}", "--program", "{" + PROGRAM + "}",
      "--info0", "{" + LICENCE + "}", "--info3", "{empty}"], ["setup.exe"]),
    ("build, library, given stub", 0,
     ["build", "-o", "{библиотечный.exe}", "--stub", "{stub.exe}", "--library",
      "{" + LIBRARY + "}", "--info1", "{" + LICENCE + "}"], ["библиотечный.exe"]),
    ("build, both images, large inputs", 0,
     ["build", "-o", "{оба 两个.exe}", "--program", "{big.exe}", "--library",
      "{" + LIBRARY + "}", "--info2", "{big.bin}"], ["оба 两个.exe"]),
    ("build, branded", 0,
     ["build", "-o", "{" + BRANDED + "}", "--program", "{" + PROGRAM + "}",
      "--icon", "{значок 图标.ico}", "--file-version", "2.5.0.17",
      "--product-version", "2.5.0.0", "--version-string", "ProductName=Продукт 产品",
      "--version-string", "CompanyName=Компания 公司", "--version-string=Comments=ñ"],
     [BRANDED]),
    ("build over an existing output", 0,
     ["build", "-o", "{exists.exe}", "--program", "{" + PROGRAM + "}"], ["exists.exe"]),
    ("build into a subfolder", 0,
     ["build", "-o", "{папка 文件夹/в папке.exe}", "--program", "{" + PROGRAM + "}"],
     ["папка 文件夹/в папке.exe"]),
    ("build for deployment", 0,
     ["build", "-o", "{развёртывание.exe}", "--program", "{" + PROGRAM + "}", "--wait",
      "--silent-switch=-q"], ["развёртывание.exe"]),
    ("build, a program that is no image", 1,
     ["build", "-o", "{x.exe}", "--program", "{" + LICENCE + "}"], []),
    ("build over its own input", 1,
     ["build", "-o", "{" + PROGRAM + "}", "--program", "{" + PROGRAM + "}"], []),
    ("list, deployment", 0, ["list", "--json", "{развёртывание.exe}"], []),
    ("build for today's Windows", 0,
     ["build", "-o", "{манифест 清单.exe}", "--program", "{" + PROGRAM + "}",
      "--execution-level", "asInvoker", "--progress-text", "Готовим установку 安装程序 ñ & co"],
     ["манифест 清单.exe"]),
    ("build with a manifest of one's own", 0,
     ["build", "-o", "{свой 自己.exe}", "--program", "{" + PROGRAM + "}",
      "--manifest", "{app.manifest}", "--version-string", "ProductName=Zed"], ["свой 自己.exe"]),
    ("build, a sentence too long", 1,
     ["build", "-o", "{x.exe}", "--program", "{" + PROGRAM + "}", "--progress-text",
      "\u5b89" * 1001], []),
    ("list, manifest and sentence", 0, ["list", "--json", "{манифест 清单.exe}"], []),
    ("list", 0, ["list", "{" + BRANDED + "}"], []),
    ("list --json", 0, ["list", "--json", "{" + BRANDED + "}"], []),
    ("list --json, library", 0, ["list", "--json", "{библиотечный.exe}"], []),
    ("verify", 0, ["verify", "{оба 两个.exe}"], []),
    ("verify, branded", 0, ["verify", "{" + BRANDED + "}"], []),
    ("verify, damaged", 1, ["verify", "{damaged.exe}"], []),
    ("extract", 0, ["extract", "{" + BRANDED + "}", "-o", "{извлечено 提取.exe}"],
     ["извлечено 提取.exe"]),
    ("extract, library", 0, ["extract", "{библиотечный.exe}", "-o", "{lib-out.dll}"],
     ["lib-out.dll"]),
    ("extract, damaged", 1, ["extract", "{damaged.exe}", "-o", "{never.exe}"], []),
    ("extract, a record that does not hold", 1,
     ["extract", "{запись 记录.exe}", "-o", "{never.exe}"], []),
    ("verify, a record that does not hold", 1, ["verify", "{запись 记录.exe}"], []),
    ("list, a record", 0, ["list", "--json", "{запись 记录.exe}"], []),
    ("compress", 0, ["compress", "{big.bin}", "{сжато 压缩.lz}"], ["сжато 压缩.lz"]),
    ("expand", 0, ["expand", "{сжато 压缩.lz}", "{развёрнуто.bin}"], ["развёрнуто.bin"]),
    # The bootstrapper's positions stop at 2^31 - 1: no reader finds this trailer.
    ("list, a container past 2 GiB", 1, ["list", "{huge.exe}"], []),
    ("extract, a container past 2 GiB", 1, ["extract", "{huge.exe}", "-o", "{never.exe}"], []),
    ("missing input", 1, ["list", "{нет такого 没有.exe}"], []),
    ("a folder as input", 1, ["verify", "{папка 文件夹}"], []),
    ("an output in a missing folder", 1,
     ["compress", "{" + LICENCE + "}", "{нет 没有/x.lz}"], []),
    ("usage error", 2, ["build", "-o", "{x.exe}"], []),
    ("unknown option", 2, ["list", "--jsn", "{" + BRANDED + "}"], []),
    ("unknown command", 2, ["pack"], []),
    ("bad version", 1, ["build", "-o", "{x.exe}", "--program", "{" + PROGRAM + "}",
                        "--file-version", "1.2.3"], []),
]


def make_inputs(folder):
    os.makedirs(os.path.join(folder, "папка 文件夹"))
    files = {
        PROGRAM: secondary_image(extra=pattern(70000, 1)),
        LIBRARY: secondary_image("library", extra=pattern(9000, 2)),
        LICENCE: "Лицензия. 许可证。\r\n".encode("utf-8") * 20,
        "empty": b"",
        # Noise and text-like runs, so that copies of every length are found.
        "big.bin": b"".join(pattern(4096, i) + LICENCE.encode("utf-8") * (i % 50)
                            + pattern(4096, i)[: i * 97 % 4096] for i in range(300)),
        "значок 图标.ico": icons.ico(),
        "app.manifest": b'<?xml version="1.0" encoding="UTF-8"?>\n'
                        b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" '
                        b'manifestVersion="1.0"/>\n',
        "exists.exe": b"an older file, to be replaced",
        "damaged.exe": b"MZ" + bytes(200),
    }
    files["big.exe"] = secondary_image(extra=files["big.bin"])
    # A record whose CRC-32 is off by one bit.
    image = secondary_image(extra=pattern(3000, 3))
    record = bytearray(integrity_record(image, [b"blob"]))
    record[12] ^= 1
    files["запись 记录.exe"], _ = container(program=literal_stream(image), info=[b"blob"],
                                           record=bytes(record))
    with open(STUB, "rb") as f:
        files["stub.exe"] = f.read()
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    # A sound program slot, and a trailer at 2 GiB + 1 KiB (a sparse file).
    with open(os.path.join(folder, "huge.exe"), "wb") as f:
        f.write(b"MZ" + bytes(62) + b"\x80\x00\x00")  # the end marker alone
        f.seek((1 << 31) + 1024)
        f.write(struct.pack("<12I", 64, 3, *[0] * 10) + b"KivSetup")


def arguments(args):
    """The command line with the braces dropped: the runs use relative names,
    so that both programs see and print the same ones."""
    return [re.sub(r"\{([^}]*)\}", r"\1", a) for a in args]


def fixed_part(stderr):
    """A message without the system's own wording of an error (strerror
    differs between C runtimes)."""
    lines = []
    for line in stderr.decode("utf-8", "replace").splitlines():
        lines.append(re.sub(r": (No such file or directory|Permission denied)$", ": <reason>", line))
    return lines


class SameAsLinux(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._dir = tempfile.TemporaryDirectory(prefix="kivpack-windows-")
        cls.linux_dir = os.path.join(cls._dir.name, "linux", FOLDER)
        cls.windows_dir = os.path.join(cls._dir.name, "windows", FOLDER)
        for d in (cls.linux_dir, cls.windows_dir):
            make_inputs(d)

    @classmethod
    def tearDownClass(cls):
        cls._dir.cleanup()

    def run_in(self, program, folder, args):
        return subprocess.run([*program, *args], cwd=folder, capture_output=True, timeout=600,
                              env=dict(os.environ, LC_ALL="C.UTF-8"))

    def test_commands(self):
        for what, status, args, outputs in COMMANDS:
            with self.subTest(what):
                linux = self.run_in([LINUX], self.linux_dir, arguments(args))
                windows = self.run_in(WINDOWS, self.windows_dir, arguments(args))
                self.assertEqual(linux.returncode, status, linux.stderr)
                self.assertEqual(windows.returncode, status, windows.stderr)
                self.assertEqual(windows.stdout, linux.stdout)
                self.assertEqual(fixed_part(windows.stderr), fixed_part(linux.stderr))
                for name in outputs:
                    with open(os.path.join(self.linux_dir, name), "rb") as f:
                        expected = f.read()
                    with open(os.path.join(self.windows_dir, name), "rb") as f:
                        self.assertTrue(f.read() == expected, name + " differs")
        # Nothing but the outputs appeared: no temporary file is left behind.
        self.assertEqual(sorted(os.listdir(self.windows_dir)), sorted(os.listdir(self.linux_dir)))


class WindowsProgram(unittest.TestCase):
    """kivpack.exe as a PE file: a 64-bit console program that imports the
    system's own libraries only (nothing to install beside it) and carries no
    link time."""

    def test_console_program_with_system_imports_only(self):
        import pefile

        pe = pefile.PE(os.environ["KIVPACK_EXE"])
        self.assertEqual(pe.FILE_HEADER.Machine, 0x8664)
        self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, 3)  # the console
        self.assertEqual({e.dll.decode().lower() for e in pe.DIRECTORY_ENTRY_IMPORT},
                         {"kernel32.dll", "msvcrt.dll"})
        self.assertEqual(pe.FILE_HEADER.TimeDateStamp, 0)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())


if __name__ == "__main__":
    unittest.main(verbosity=2)
