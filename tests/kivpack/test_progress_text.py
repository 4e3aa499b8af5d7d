"""The window's sentence: kivpack build --progress-text, and the product's
sentence that a branded build gets, around the real stub; the dialog
template read back with python3-pefile and parsed here; lengths counted in
code points, as Python counts them; refusals with exit 1 and no output.

Needs KIVPACK and KIV_STUB (the built setup.exe); skipped without the stub."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import icons  # noqa: E402
from setup_resources import RT_DIALOG, PackedSetupTest, dialog_controls, resources  # noqa: E402

PACKER_SENTENCE = ("Setup is preparing the Kiv setup wizard, which will guide you through the rest "
                   "of the installation process.")
CYRILLIC_CJK = ("\u041f\u043e\u0434\u0433\u043e\u0442\u043e\u0432\u043a\u0430 "
                "\u043c\u0430\u0441\u0442\u0435\u0440\u0430 \u0443\u0441\u0442\u0430\u043d\u043e"
                "\u0432\u043a\u0438 \u2014 \u5b89\u88c5\u7a0b\u5e8f\u6b63\u5728\u51c6\u5907"
                "\u3002")


class ProgressText(PackedSetupTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stub_dialog = resources(cls.stub_pe)[(RT_DIALOG, 102, 0x0409)]

    def sentence_of(self, pe):
        controls = dialog_controls(resources(pe)[(RT_DIALOG, 102, 0x0409)])
        return {c[0]: c for c in controls}[1000][2]

    def test_a_sentence_in_any_script_reaches_the_template_and_nothing_else_changes(self):
        # English alone, so that the sentence is the only change.
        pe, doc = self.built("--progress-text", CYRILLIC_CJK, "--languages", "en")
        self.assertEqual(self.sentence_of(pe), CYRILLIC_CJK)
        self.assertEqual(doc["progress_text"], CYRILLIC_CJK)
        # The template's header and the icon control stay; so does the text
        # control's place and style.
        old = dialog_controls(self.stub_dialog)
        new = dialog_controls(resources(pe)[(RT_DIALOG, 102, 0x0409)])
        self.assertEqual(new[0], old[0])
        self.assertEqual((new[1][0], new[1][1], new[1][3]), (old[1][0], old[1][1], old[1][3]))
        got, was = resources(pe), resources(self.stub_pe)
        self.assertEqual({k: v for k, v in got.items() if k[0] != RT_DIALOG},
                         {k: v for k, v in was.items() if k[0] != RT_DIALOG})
        for a, b in zip(self.stub_pe.sections[:-1], pe.sections[:-1]):
            self.assertEqual(a.get_data(), b.get_data(), a.Name)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())

    def test_an_ampersand_is_shown_not_taken_as_an_underline(self):
        pe, doc = self.built("--progress-text", "Tom & Jerry && co are being set up.")
        self.assertEqual(self.sentence_of(pe), "Tom && Jerry &&&& co are being set up.")
        self.assertEqual(doc["progress_text"], "Tom & Jerry && co are being set up.")

    def test_up_to_1000_characters_are_taken_and_longer_refused_with_nothing_written(self):
        texts = [
            "abcdefghi " * 99 + "abcdefghi.",    # 1,000 ASCII characters
            "\u0416" * 1000,                     # Cyrillic
            "\u5b89" * 1000,                     # ideographs: one character each
            "\U0001F600" * 1000,                 # outside the 16-bit range: 2,000 units
            "\u05e9\u05dc\u05d5\u05dd " * 200,       # Hebrew, right to left
            "&" * 1000,                          # doubled in the template: 2,000 units
        ]
        for text in texts:
            self.assertEqual(len(text), 1000, "the table is wrong")
            for extra in ("", "."):
                longer = text + extra
                with self.subTest(text=longer[:20], length=len(longer)):
                    if not extra:
                        pe, doc = self.built("--progress-text", longer)
                        self.assertEqual(doc["progress_text"], longer)
                        shown = self.sentence_of(pe).replace("&&", "&")
                        self.assertEqual(shown, longer)
                    else:
                        self.refused(["--progress-text", longer], b"1001 characters long")

    def test_empty_and_control_characters_and_bad_utf8_are_refused(self):
        cases = [
            ("", b"empty"),
            ("two\nlines", b"U+000A"),
            ("a\ttab", b"U+0009"),
            ("a\x7fdelete", b"U+007F"),
            ("bad \udcff", b"UTF-8"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.refused(["--progress-text", text], message)

    def test_a_branded_build_says_the_products_name_or_no_name_at_all(self):
        ico = self.write("product.ico", icons.ico())
        neutral = "Setup is preparing the setup wizard, which will guide you through the rest " \
                  "of the installation process."
        long_name = "N" * (1000 - len(PACKER_SENTENCE) + len("Kiv"))
        cases = [
            # options, the sentence, whether the build notes that it could
            # not name the product
            (["--version-string", "ProductName=Zed"],
             PACKER_SENTENCE.replace("Kiv", "Zed"), False),
            (["--icon", ico, "--version-string", "ProductName=\u5b89"],
             PACKER_SENTENCE.replace("Kiv", "\u5b89"), False),
            (["--version-string", "ProductName=Acme", "--version-string", "ProductName=Zed"],
             PACKER_SENTENCE.replace("Kiv", "Zed"), False),
            (["--version-string", "ProductName=Acme Widgets Professional Edition"],
             PACKER_SENTENCE.replace("Kiv", "Acme Widgets Professional Edition"), False),
            (["--file-version", "1.2.3.4", "--version-string", "ProductName=\u5b89\u88c5"],
             PACKER_SENTENCE.replace("Kiv", "\u5b89\u88c5"), False),
            (["--version-string", "ProductName=" + long_name],  # exactly 1,000 characters
             PACKER_SENTENCE.replace("Kiv", long_name), False),
            (["--version-string", "ProductName=" + long_name + "N"], neutral, True),
            (["--version-string", "ProductName=Acme Widgets", "--progress-text", "Acme!"],
             "Acme!", False),
            (["--icon", ico], neutral, False),  # no product name, and never the packer's
            (["--version-string", "ProductName="], neutral, False),
            (["--execution-level", "asInvoker"], PACKER_SENTENCE, False),  # not branding
        ]
        for options, sentence, noted in cases:
            with self.subTest(options=options):
                r, _ = self.build(*options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(b"give --progress-text" in r.stderr, noted, r.stderr)
                pe, doc = self.built(*options)
                self.assertEqual(self.sentence_of(pe), sentence)
                self.assertEqual(doc["progress_text"], sentence)
                self.assertNotIn("Kiv", sentence if sentence != PACKER_SENTENCE else "")
                if sentence == PACKER_SENTENCE:
                    self.assertEqual(resources(pe)[(RT_DIALOG, 102, 0x0409)], self.stub_dialog)

if __name__ == "__main__":
    unittest.main(verbosity=2)
