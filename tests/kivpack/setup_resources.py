"""Reading a built setup's stub back with python3-pefile, for the kivpack
tests: its resources, and the texts of a dialog template, parsed here
independently of kivpack's own code."""

import struct

import pefile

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


def setup_stub(path, program_offset):
    """The stub at the start of the built setup at `path`, as a PE."""
    with open(path, "rb") as f:
        return pefile.PE(data=f.read()[:program_offset])
