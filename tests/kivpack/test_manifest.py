"""Setups for today's Windows: kivpack build --execution-level and
--manifest around the real stub, read back with python3-pefile and parsed
with Python's own XML parser; the manifest check held against that parser
as the oracle; conflicts and bad values refused with no output; signing
afterwards.

Needs KIVPACK and KIV_STUB (the built setup.exe); skipped without the stub."""

import os
import random
import re
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

sys.path.insert(0, os.path.dirname(__file__))
from setup_resources import RT_MANIFEST, STUB, PackedSetupTest, resources  # noqa: E402

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
WINDOWS_SETTINGS = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}
LEVELS = ["asInvoker", "highestAvailable", "requireAdministrator"]
PACKER_SENTENCE = ("Setup is preparing the Kiv setup wizard, which will guide you through the rest "
                   "of the installation process.")

GOOD = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">\n'
        b'  <assemblyIdentity type="win32" name="Vendor.Product.Setup" version="2.5.0.17"/>\n'
        b'  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>\n'
        b'    <requestedExecutionLevel level="highestAvailable" uiAccess="false"/>\n'
        b'  </requestedPrivileges></security></trustInfo>\n'
        b'  <!-- the vendor\'s own words -->\n'
        b'</assembly>\n')
NS = ' xmlns="urn:schemas-microsoft-com:asm.v1"'


def accepted_by_oracle(data):
    """What the manifest rule says of `data`, with Python's XML parser
    (expat) judging well-formedness and namespaces: UTF-8 (a byte order mark
    allowed) and declared so if declared at all, no DOCTYPE, at most 1 MiB
    and 64 levels, and a root `assembly` in asm.v1."""
    if len(data) > 1 << 20:
        return False
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError:
        return False
    if "<!DOCTYPE" in text:
        return False
    try:
        root = ET.fromstring(data)
    except (ET.ParseError, LookupError, ValueError):
        return False
    declared = re.match(r"\ufeff?<\?xml\s[^?]*encoding\s*=\s*[\"']([^\"']*)", text)
    if declared and declared.group(1).lower() != "utf-8":
        return False

    def depth(e):
        return 1 + max((depth(c) for c in e), default=0)

    return root.tag == "{%s}assembly" % ASM_V1 and depth(root) <= 64


class Manifest(PackedSetupTest):
    def test_each_execution_level_reads_back_as_xml(self):
        old = resources(self.stub_pe)
        for level in LEVELS:
            with self.subTest(level=level):
                # English alone, so that the manifest is the only change.
                pe, doc = self.built("--execution-level", level, "--languages", "en")
                got = resources(pe)
                data = got[(RT_MANIFEST, 1, 0x0409)]
                root = ET.fromstring(data)
                self.assertEqual(root.tag, "{%s}assembly" % ASM_V1)
                self.assertEqual(root.get("manifestVersion"), "1.0")
                request = root.find("{0}trustInfo/{0}security/{0}requestedPrivileges/"
                                    "{0}requestedExecutionLevel".format("{%s}" % ASM_V3))
                self.assertEqual((request.get("level"), request.get("uiAccess")),
                                 (level, "false"))
                ids = {e.get("Id") for e in root.iter("{%s}supportedOS" % COMPATIBILITY)}
                self.assertEqual(ids, SUPPORTED_OS)
                dpi = list(root.iter("{%s}dpiAware" % WINDOWS_SETTINGS))
                self.assertEqual([e.text for e in dpi], ["true"])
                self.assertEqual(list(root.iter("{%s}dependency" % ASM_V1)), [])
                # The trustInfo declares its namespace once, on itself only.
                text = data.decode()
                trust = text[text.index("<trustInfo"):text.index("</trustInfo>")]
                self.assertEqual(trust.count("xmlns"), 1, trust)
                # Nothing else changed: the other resources, the code.
                self.assertEqual({k: v for k, v in got.items() if k[0] != RT_MANIFEST}, old)
                for a, b in zip(self.stub_pe.sections[:-1], pe.sections[:-1]):
                    self.assertEqual(a.get_data(), b.get_data(), a.Name)
                self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())
                self.assertEqual((doc["execution_level"], doc["progress_text"]),
                                 (level, PACKER_SENTENCE))

    def test_a_manifest_of_ones_own_goes_in_byte_for_byte(self):
        for name, data in [("plain", GOOD), ("with a byte order mark", b"\xef\xbb\xbf" + GOOD)]:
            with self.subTest(name):
                pe, doc = self.built("--manifest", self.write("app.manifest", data))
                self.assertEqual(resources(pe)[(RT_MANIFEST, 1, 0x0409)], data)
                self.assertEqual(doc["execution_level"], "highestAvailable")
        no_level = b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"/>'
        _, doc = self.built("--manifest", self.write("bare.manifest", no_level))
        self.assertIsNone(doc["execution_level"])

    def test_without_the_options_there_is_no_manifest(self):
        pe, doc = self.built()
        self.assertNotIn(RT_MANIFEST, {k[0] for k in resources(pe)})
        self.assertIsNone(doc["execution_level"])

    def test_the_check_agrees_with_the_xml_parser(self):
        deep = b"<assembly" + NS.encode() + b">" + b"<a>" * 64 + b"</a>" * 64 + b"</assembly>"
        cases = [
            # name, bytes, accepted
            ("the good one", GOOD, True),
            ("empty element root", b"<assembly" + NS.encode() + b"/>", True),
            ("prefixed root", b'<v1:assembly xmlns:v1="urn:schemas-microsoft-com:asm.v1">'
             b"<v1:description>a &amp; b &#x41;&#66;</v1:description></v1:assembly>", True),
            ("CDATA, single quotes, > in a value",
             b"<assembly" + NS.encode() + b" x='a>b'><d><![CDATA[<&>]]></d></assembly>", True),
            ("comments and instructions around the root",
             b"<!-- a --><?pi x?><assembly" + NS.encode() + b"/><!-- b -->\n", True),
            ("utf-8 text", "<assembly%s><d>\u0423\u5b89</d></assembly>".format().replace(
                "%s", NS).encode(), True),
            ("63 elements below the root", deep.replace(b"<a>", b"", 1).replace(b"</a>", b"", 1),
             True),
            ("64 elements below the root", deep, False),
            ("a DOCTYPE", b'<?xml version="1.0"?><!DOCTYPE assembly><assembly' + NS.encode() +
             b"/>", False),
            ("an entity declared", b'<!DOCTYPE a [<!ENTITY e "x">]><assembly' + NS.encode() +
             b"><d>&e;</d></assembly>", False),
            ("an undefined entity", b"<assembly" + NS.encode() + b"><d>&nbsp;</d></assembly>",
             False),
            ("an element left open", b"<assembly" + NS.encode() + b"><a></assembly>", False),
            ("end tags crossed", b"<assembly" + NS.encode() + b"><a><b></a></b></assembly>",
             False),
            ("root never closed", b"<assembly" + NS.encode() + b">", False),
            ("an unquoted attribute", b"<assembly xmlns=urn:schemas-microsoft-com:asm.v1/>",
             False),
            ("an attribute twice", b"<assembly" + NS.encode() + b' a="1" a="2"/>', False),
            ("< in a value", b"<assembly" + NS.encode() + b' a="<"/>', False),
            ("no blank between attributes", b"<assembly" + NS.encode() + b'a="1"/>', False),
            ("another root", b'<application xmlns="urn:schemas-microsoft-com:asm.v1"/>', False),
            ("another namespace", b'<assembly xmlns="urn:schemas-microsoft-com:asm.v3"/>', False),
            ("no namespace", b'<assembly manifestVersion="1.0"/>', False),
            ("an unbound prefix", b"<x:assembly" + NS.encode() + b"/>", False),
            ("two roots", b"<assembly" + NS.encode() + b"/><assembly" + NS.encode() + b"/>",
             False),
            ("text behind the root", b"<assembly" + NS.encode() + b"/>text", False),
            ("Latin-1 bytes", b"<assembly" + NS.encode() + b"><d>caf\xe9</d></assembly>", False),
            ("UTF-16", "\ufeff<assembly%s/>".replace("%s", NS).encode("utf-16-le"), False),
            ("declared Latin-1", b'<?xml version="1.0" encoding="ISO-8859-1"?><assembly' +
             NS.encode() + b"/>", False),
            ("-- in a comment", b"<assembly" + NS.encode() + b"><!-- a -- b --></assembly>",
             False),
            ("a comment left open", b"<assembly" + NS.encode() + b"><!-- a </assembly>", False),
            ("a declaration late", b"<assembly" + NS.encode() + b'><?xml version="1.0"?>'
             b"</assembly>", False),
            ("a control character", b"<assembly" + NS.encode() + b"><d>\x01</d></assembly>",
             False),
            ("empty", b"", False),
            ("blank", b"  \n", False),
            ("more than 1 MiB", GOOD.replace(b"<!--", b"<!--" + b" " * (1 << 20)), False),
        ]
        for name, data, accepted in cases:
            with self.subTest(name):
                self.assertEqual(accepted_by_oracle(data), accepted, "the table disagrees")
                r, out = self.build("--manifest", self.write("m.manifest", data))
                self.assertEqual(r.returncode, 0 if accepted else 1, r.stderr)
                if not accepted:
                    self.assertIn(b"cannot be the setup's manifest", r.stderr)
                    self.assertFalse(os.path.exists(out))

    def test_the_check_agrees_with_the_xml_parser_on_damaged_manifests(self):
        # Single-byte damage to a good manifest: deletions, and insertions of
        # the characters that XML gives a meaning to.
        rng = random.Random(12)
        for i in range(150):
            data = bytearray(GOOD)
            at = rng.randrange(len(data))
            if i % 2:
                del data[at]
            else:
                data[at:at] = rng.choice([b"<", b">", b"&", b'"', b"'", b"/", b"=", b"!", b"?",
                                          b"-", b"]", b":", b" ", b"x"])
            with self.subTest(i=i, data=bytes(data)):
                r, _ = self.build("--manifest", self.write("m.manifest", bytes(data)))
                self.assertEqual(r.returncode, 0 if accepted_by_oracle(bytes(data)) else 1,
                                 r.stderr)

    def test_conflicts_bad_values_and_signed_stubs_are_refused(self):
        pe = pefile.PE(data=self.stub)
        signed = bytearray(self.stub)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].get_file_offset()
        signed[security:security + 8] = (len(self.stub)).to_bytes(4, "little") + \
            (8).to_bytes(4, "little")
        signed += bytes(8)
        manifest = self.write("app.manifest", GOOD)
        cases = [
            (["--execution-level", "asInvoker", "--manifest", manifest], 2, b"not both", STUB),
            (["--execution-level", "admin"], 1, b"requireAdministrator", STUB),
            (["--execution-level", ""], 1, b"asInvoker", STUB),
            (["--manifest", os.path.join(self.dir, "missing.manifest")], 1, b"missing", STUB),
            (["--manifest", self.dir], 1, b"", STUB),
            (["--execution-level", "asInvoker"], 1, b"is signed", self.write("s.exe", signed)),
            (["--manifest", manifest], 1, b"is signed", self.write("s.exe", signed)),
        ]
        for options, code, message, stub in cases:
            with self.subTest(options=options):
                self.refused(options, message, code, stub)

    @unittest.skipUnless(shutil.which("osslsigncode") and shutil.which("openssl"),
                         "osslsigncode or openssl missing")
    def test_a_setup_with_a_manifest_signs_and_verifies(self):
        key, cert = os.path.join(self.dir, "key.pem"), os.path.join(self.dir, "cert.pem")
        r = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                            "2", "-subj", "/CN=Kiv Setup test signer", "-keyout", key, "-out",
                            cert], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        r, out = self.build("--execution-level", "asInvoker", "--progress-text",
                            "\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430 \u5b89\u88c5")
        self.assertEqual(r.returncode, 0, r.stderr)
        signed = out + ".signed"
        for args in (["sign", "-certs", cert, "-key", key, "-in", out, "-out", signed],
                     ["verify", "-CAfile", cert, "-in", signed]):
            r = subprocess.run(["osslsigncode", *args], capture_output=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        doc = self.listed(signed)
        self.assertEqual((doc["signed"], doc["execution_level"]), (True, "asInvoker"))
        self.assertEqual(doc["progress_text"],
                         "\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430 \u5b89\u88c5")


if __name__ == "__main__":
    unittest.main(verbosity=2)
