#!/usr/bin/python3
"""Packs a setup the way `kivpack build` lays it out, but without its checks
of the images: for the bootstrapper's own failure paths, which need the
setups that kivpack refuses to build (a library without a Setup export, an
image that is no PE file).

Usage: pack_unchecked.py KIVPACK OUT --stub FILE (--program|--library) FILE
                         [--info0..3 FILE]...
The image is compressed with `KIVPACK compress`; the rest is laid out by
containers.py, back to back in slot order."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kivpack"))
from containers import container  # noqa: E402


def main(argv):
    kivpack, out, options = argv[1], argv[2], dict(zip(argv[3::2], argv[4::2]))

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    parts = {}
    with tempfile.TemporaryDirectory() as scratch:
        for kind in ("program", "library"):
            if "--" + kind in options:
                stream = os.path.join(scratch, kind)
                subprocess.run([kivpack, "compress", options["--" + kind], stream], check=True)
                parts[kind] = read(stream)
    info = [read(options["--info%d" % i]) if "--info%d" % i in options else b"" for i in range(4)]
    data, _ = container(stub=read(options["--stub"]), info=info, **parts)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv)
