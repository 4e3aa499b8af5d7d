#!/usr/bin/env python3
"""Writes the checked-in seed corpora of the fuzz targets (tests/fuzz/corpus/).
Run it again only to change the seeds; the fuzzers start from what is
checked in."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "kivpack"))
from containers import (append_certificate_table, container, integrity_record,  # noqa: E402
                        literal_stream, pattern, pe_stub, trailer)
from icons import bitmap_image, ico, png_image  # noqa: E402
import struct  # noqa: E402


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


# Streams: the format's corner cases and one ordinary stream.
streams = {
    "end-marker": bytes.fromhex("0000"),
    "self-overlapping-match": bytes.fromhex("B0D880028000"),
    "longest-match": bytes.fromhex("B08007C000"),
    "absolute-index": bytes.fromhex("B0D8AC7640008000 00".replace(" ", "")),
    "unwritten-window": bytes.fromhex("03200000"),
    "match-at-current-position": bytes.fromhex("BC00084000"),
    "cut-in-length-field": bytes.fromhex("B08004"),
    "literals": literal_stream(b"Kiv Setup fuzz seed: the quick brown fox"),
}
for name, data in streams.items():
    write("expand", name, data)
    # The decoder comparison: three bytes choose the limit (0x80: none).
    write("decode", name, b"\x80\x00\x00" + data)
write("decode", "limit-inside-a-copy", bytes([0, 5, 0]) + streams["longest-match"])
write("decode", "limit-zero", bytes([0, 0, 0]) + streams["literals"])

# Whole setups for the extraction and the trailer lookup.
stub = pe_stub()
program = literal_stream(pattern(200, 1))
setups = {
    "program-with-blobs": container(stub, program=program, info=[b"info0", b"", b"info2"])[0],
    "library": container(stub, library=literal_stream(b"library image"), info=[b"x"])[0],
    "both-images": container(stub, program=program, library=literal_stream(b"lib"))[0],
    "no-image": container(stub, info=[b"blob"])[0],
    "only-a-trailer": trailer(program=(0, 0)),
    "blob-past-end": stub + trailer(program=(len(stub), 0), info=[(len(stub), 5000)]),
}
setups["program-with-record"] = container(
    stub, program=program, info=[b"info0", b"", b"info2"],
    record=integrity_record(pattern(200, 1), [b"info0", b"info2"]))[0]
setups["library-with-wrong-record"] = container(
    stub, library=literal_stream(b"library image"), info=[b"x"],
    record=integrity_record(b"library imagf", [b"x"]))[0]
setups["signed"] = append_certificate_table(setups["program-with-blobs"], 72)
setups["signed-with-record"] = append_certificate_table(setups["program-with-record"], 72)
setups["signed-pe32plus"] = append_certificate_table(
    container(pe_stub(pe64=True), program=program, info=[b"a"])[0], 40)
for name, data in setups.items():
    write("extract", name, data)
    if name.startswith("signed") or name in ("program-with-blobs", "no-image"):
        write("trailer", name, data)


# Icon files: several sizes and depths with a PNG, one image, none, and a
# cursor (type 2).
write("icon_file", "five-images", ico())
write("icon_file", "one-bitmap", ico([(16, 8, bitmap_image(16, 8))]))
write("icon_file", "one-png", ico([(256, 32, png_image(256))]))
write("icon_file", "no-images", struct.pack("<HHH", 0, 1, 0))
write("icon_file", "cursor", struct.pack("<HHH", 0, 2, 0))

# Manifests: the one kivpack writes, with a byte order mark, and one that
# uses a declaration, prefixes, references, comments and CDATA.
ASSEMBLY = b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
LEVEL = (b'<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>'
         b'<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>'
         b'</requestedPrivileges></security></trustInfo>')
write("manifest", "level", b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n' +
      ASSEMBLY + LEVEL + b"</assembly>")
write("manifest", "byte-order-mark", b"\xef\xbb\xbf" + ASSEMBLY + LEVEL + b"</assembly>")
write("manifest", "prefixes", b'<!-- c --><a:assembly xmlns:a="urn:schemas-microsoft-com:asm.v1" '
      b'xmlns:b="urn:x"><b:x b:y="&lt;&#65;&#x42;"><![CDATA[<raw>]]></b:x>' +
      "<d>\u0416 \u4e2d</d></a:assembly>".encode())


def version_block(key, value=b"", children=(), text=False, value_length=None):
    """One block of a version resource, children padded to 4 bytes, none at
    the end."""
    head = ("%s\0" % key).encode("utf-16-le")
    body = head + bytes(-(6 + len(head)) % 4) + value
    for child in children:
        body += bytes(-(6 + len(body)) % 4) + child
    if value_length is None:
        value_length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", 6 + len(body), value_length, 1 if text else 0) + body


def text_value(text):
    return (text + "\0").encode("utf-16-le")


fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0x10002, 0x30004, 0x10002, 0x30004, 0x3F, 0,
                    0x40004, 1, 0, 0, 0)
strings = [version_block(k, text_value(v), text=True)
           for k, v in [("ProductName", "Example"), ("CompanyName", "Firm"),
                        ("FileVersion", "1, 2, 3, 4"), ("Comments", "")]]
write("version_block", "full", version_block("VS_VERSION_INFO", fixed, [
    version_block("StringFileInfo", children=[version_block("040904b0", children=strings)]),
    version_block("VarFileInfo", children=[version_block("Translation", b"\x09\x04\xb0\x04")])]))
write("version_block", "lengths-in-bytes", version_block("VS_VERSION_INFO", fixed, [
    version_block("StringFileInfo", children=[version_block("040904b0", children=[
        version_block("ProductName", text_value("Odds"), text=True, value_length=10)])])]))
write("version_block", "fixed-only", version_block("VS_VERSION_INFO", fixed))


def resource_section(rva, tree):
    """A resource section at `rva` for `tree`: [(type, [(name, [(language,
    bytes)])])], where a type or name is a number or a text."""
    directories, data_entries, names, blobs = bytearray(), [], [], []

    def lay(entries, level):
        at = len(directories)
        named = [e for e in entries if isinstance(e[0], str)]
        numbered = [e for e in entries if not isinstance(e[0], str)]
        directories.extend(struct.pack("<IIHHHH", 0, 0, 0, 0, len(named), len(numbered)))
        slots = []
        for key, _ in named + numbered:
            slots.append(len(directories))
            directories.extend(bytes(8))
        for slot, (key, value) in zip(slots, named + numbered):
            if isinstance(key, str):
                names.append((slot, key))
            else:
                struct.pack_into("<I", directories, slot, key)
            if level < 2:
                struct.pack_into("<I", directories, slot + 4, 0x80000000 | lay(value, level + 1))
            else:
                data_entries.append((slot, value))
        return at

    lay(tree, 0)
    out = bytearray(directories)
    entry_at = {}
    for slot, value in data_entries:
        entry_at[slot] = len(out)
        out.extend(bytes(16))
    for slot, key in names:
        struct.pack_into("<I", out, slot, 0x80000000 | len(out))
        out.extend(struct.pack("<H", len(key)) + key.encode("utf-16-le"))
    for slot, value in data_entries:
        out.extend(bytes(-len(out) % 8))
        struct.pack_into("<II", out, entry_at[slot], rva + len(out), len(value))
        struct.pack_into("<I", out, slot + 4, entry_at[slot])
        out.extend(value)
    return bytes(out)


def image_with_resources(tree):
    """pe_stub's two sections, the second (RVA 0x2000, file 0x400) holding
    the resources, with data directory 2 pointing at them."""
    image = bytearray(pe_stub())
    section = resource_section(0x2000, tree)
    assert len(section) <= 0x200
    image[0x400:0x400 + len(section)] = section
    struct.pack_into("<II", image, 0x80 + 24 + 96 + 2 * 8, 0x2000, len(section))
    return bytes(image)


write("resource_tree", "icons-and-version", image_with_resources([
    (3, [(1, [(1033, pattern(40, 1))]), (2, [(1033, pattern(24, 2))])]),
    (14, [(1, [(1033, pattern(20, 3))])]),
    (16, [(1, [(1033, pattern(60, 4)), (1049, b"")])])]))
write("resource_tree", "named", image_with_resources([
    ("CUSTOM", [("Config", [(0, b"abc")]), (9, [(0, b"")])]),
    (24, [(1, [(1033, b"<assembly/>")])])]))
