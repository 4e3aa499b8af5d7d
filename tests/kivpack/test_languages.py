"""The languages of a built setup: kivpack build with every built-in
language, narrowed with --languages, a sentence per language with
--progress-text-for, around the real stub; its resources read back with
python3-pefile and parsed here, the expected texts read here from the
language files themselves; refusals with exit 1 or 2 and no output.

Needs KIVPACK and KIV_STUB (the built setup.exe); skipped without the stub."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from setup_resources import RT_DIALOG, PackedSetupTest, dialog_controls, resources  # noqa: E402

LANGUAGES_DIR = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "languages")
CODES = ["en", "de", "fr", "es", "it", "pt-BR", "nl", "pl", "ru", "tr", "ja", "zh-Hans",
         "zh-Hant", "ko", "ar", "he"]
BOX_KEYS = ["caption", "cannot_open", "damaged", "no_image", "no_temp_file", "copy_failed",
            "load_failed", "start_failed", "no_entry", "write_failed"]
WS_EX_LAYOUTRTL = 0x00400000


def read_language(code):
    """The language file of `code`: its id, direction and texts."""
    entries = {}
    with open(os.path.join(LANGUAGES_DIR, code + ".txt"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                key, value = line.split("=", 1)
                value = value.strip().replace("\\r", "\r").replace("\\n", "\n")
                entries[key.strip()] = value
    return int(entries.pop("langid"), 16), entries.pop("direction") == "rtl", entries


LANGUAGES = {code: read_language(code) for code in CODES}


def texts_resources(pe):
    """{language id: bytes} of the KIVSETUP/TEXTS resources."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.name is not None and str(t.name) == "KIVSETUP":
            for n in t.directory.entries:
                if n.name is not None and str(n.name) == "TEXTS":
                    for lang in n.directory.entries:
                        s = lang.data.struct
                        out[lang.id] = pe.get_data(s.OffsetToData, s.Size)
    return out


def decode_texts(data):
    flags, count = struct.unpack_from("<HH", data, 0)
    texts = data[4:].decode("utf-16-le").split("\0")
    assert texts[-1] == "", "the last text ends with its terminator"
    return flags, count, texts[:-1]


def dialog_font(data):
    """(typeface, extended style) of a standard dialog template."""
    style, ex_style = struct.unpack_from("<II", data, 0)
    at = 18
    for _ in range(2):  # menu, class
        first = struct.unpack_from("<H", data, at)[0]
        at += 4 if first == 0xFFFF else 2 if first == 0 else data.index(b"\0\0", at) + 2 - at
    at = data.index(b"\0\0", at) + 2 if data[at:at + 2] != b"\0\0" else at + 2  # title
    assert style & 0x40
    end = at + 2
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at + 2:end].decode("utf-16-le"), ex_style


def sentence(data):
    return {c[0]: c for c in dialog_controls(data)}[1000][2]


class Languages(PackedSetupTest):
    def check_carried(self, pe, doc, codes, sentences):
        """`pe` carries exactly `codes` beside English, each with its texts
        and its window saying sentences[code]."""
        self.assertEqual(doc["languages"], ["en"] + codes)
        carried = texts_resources(pe)
        ids = {LANGUAGES[c][0]: c for c in codes}
        self.assertEqual(set(carried), set(ids))
        windows = {k[2]: v for k, v in resources(pe).items() if k[:2] == (RT_DIALOG, 102)}
        self.assertEqual(set(windows), set(ids) | {0x0409})
        for language_id, code in ids.items():
            with self.subTest(code=code):
                _, rtl, texts = LANGUAGES[code]
                flags, count, got = decode_texts(carried[language_id])
                self.assertEqual((flags, count), (1 if rtl else 0, len(BOX_KEYS)))
                self.assertEqual(got, [texts[k].replace("{path}", "\1") for k in BOX_KEYS])
                face, ex_style = dialog_font(windows[language_id])
                self.assertEqual(face, "MS Shell Dlg")
                self.assertEqual(bool(ex_style & WS_EX_LAYOUTRTL), rtl)
                self.assertEqual(sentence(windows[language_id]).replace("&&", "&"),
                                 sentences[code])
        # The stub's code and data are untouched, its checksum right.
        for a, b in zip(self.stub_pe.sections[:-1], pe.sections[:-1]):
            self.assertEqual(a.get_data(), b.get_data(), a.Name)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())

    def test_every_built_setup_carries_every_language_at_its_cost(self):
        pe, doc = self.built()
        codes = CODES[1:]
        self.check_carried(pe, doc, codes, {c: LANGUAGES[c][2]["sentence"] for c in codes})
        english, _ = self.built("--languages", "en")
        self.assertEqual(texts_resources(english), {})
        grown = pe.sections[-1].Misc_VirtualSize - english.sections[-1].Misc_VirtualSize
        print("%d bytes for %d languages, %d on average" % (grown, len(codes), grown // len(codes)))
        self.assertLessEqual(grown, 2048 * len(codes))

    def test_narrowed_to_some(self):
        cases = [
            ["de", "fr", "ja"],
            ["he"],
            ["zh-Hant", "zh-Hans"],  # listed in the built-in order, whatever the order given
        ]
        for codes in cases:
            with self.subTest(codes=codes):
                pe, doc = self.built("--languages", ",".join(codes))
                codes = [c for c in CODES if c in codes]
                self.check_carried(pe, doc, codes,
                                   {c: LANGUAGES[c][2]["sentence"] for c in codes})
        pe, doc = self.built("--languages", "en,ar")
        self.check_carried(pe, doc, ["ar"], {"ar": LANGUAGES["ar"][2]["sentence"]})

    def test_a_sentence_per_language_round_trips(self):
        ja = "\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7\u306e\u6e96\u5099\u4e2d & more"
        ar = "\u062c\u0627\u0631\u064d \u0627\u0644\u062a\u062d\u0636\u064a\u0631 Tom && Jerry"
        cases = [
            # options, the sentence of English, and of de, ja, ar
            (["--progress-text-for", "ja=" + ja, "--progress-text-for", "ar=" + ar], None,
             LANGUAGES["de"][2]["sentence"], ja, ar),
            (["--progress-text", "For everybody.", "--progress-text-for", "ja=" + ja],
             "For everybody.", "For everybody.", ja, "For everybody."),
            (["--progress-text-for", "en=English only.", "--progress-text-for", "de=Nur Deutsch."],
             "English only.", "Nur Deutsch.", LANGUAGES["ja"][2]["sentence"],
             LANGUAGES["ar"][2]["sentence"]),
        ]
        for options, english, de, in_ja, in_ar in cases:
            with self.subTest(options=options):
                pe, doc = self.built("--languages", "de,ja,ar", *options)
                self.check_carried(pe, doc, ["de", "ja", "ar"], {"de": de, "ja": in_ja, "ar": in_ar})
                shown = sentence(resources(pe)[(RT_DIALOG, 102, 0x0409)])
                self.assertEqual(shown, english or sentence(resources(self.stub_pe)[(RT_DIALOG, 102, 0x0409)]))
                self.assertEqual(doc["progress_text"], english or LANGUAGES["en"][2]["sentence"])

    def test_a_branded_setup_names_the_product_where_it_fits(self):
        for product in ["Example Product", "A Product With A Rather Long Name Of Thirty"]:
            with self.subTest(product=product):
                pe, doc = self.built("--version-string", "ProductName=" + product)
                expected = {}
                for code in CODES[1:]:
                    named = LANGUAGES[code][2]["product_sentence"].replace("{product}", product)
                    expected[code] = (named if len(named) <= 1000
                                      else LANGUAGES[code][2]["neutral_sentence"])
                self.check_carried(pe, doc, CODES[1:], expected)
                # The window grows to fit its sentence: a name of any usual
                # length is named in every language.
                self.assertTrue(all(product in expected[c] for c in CODES[1:]))

    def test_refusals(self):
        wide = "\u6e96" * 1001
        cases = [
            (["--languages", "xx"], 1, b"no language xx"),
            (["--languages", "de,DE"], 1, b"no language DE"),
            (["--languages", "pt"], 1, b"no language pt"),
            (["--languages", "de,de"], 1, b"de is given twice"),
            (["--languages", ""], 1, b"no language"),
            (["--languages", "de,,fr"], 1, b"no language"),
            (["--progress-text-for", "de"], 2, b"give LANG=TEXT"),
            (["--progress-text-for", "=Text"], 2, b"give LANG=TEXT"),
            (["--progress-text-for", "xx=Text"], 1, b"no language xx"),
            (["--languages", "de", "--progress-text-for", "fr=Texte"], 1, b"does not carry fr"),
            (["--progress-text-for", "de="], 1, b"it is empty"),
            (["--progress-text-for", "de=Zwei\nZeilen"], 1, b"control character"),
            (["--progress-text-for", "ja=" + wide], 1, b"1001 characters long"),
            (["--progress-text-for", "de=a", "--progress-text-for", "de=b"], 1, b"given twice"),
        ]
        for options, code, message in cases:
            with self.subTest(options=options):
                self.refused(options, message=message, code=code)

    def test_a_stub_that_is_not_the_bootstrapper_carries_none_unless_asked(self):
        foreign = self.write("foreign.exe", b"MZ" + bytes(300))
        r, path = self.build(stub=foreign)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read()[:302], b"MZ" + bytes(300))
        self.refused(["--languages", "de"], message=b"not a PE image", stub=foreign)


if __name__ == "__main__":
    unittest.main(verbosity=2)
