"""A setup.exe in the user's language under Wine, which takes the user's
language from each process's locale (LANG and LC_ALL): a damaged setup
(its integrity record's CRC-32 changed, so the whole image is expanded
under the window before the check fails) shows its window's sentence and
then its one box, both read from outside by tests/wine/language_probe.cpp,
in German, Japanese and Arabic (mirrored); a vendor's sentence for Japanese;
a language the setup does not carry, and the C locale, in the English of
old, byte for byte. The window in Japanese and in Arabic is photographed
into SHOTS (doc/ keeps copies).

Needs an X display (run through with_display.sh) and RUNNER, PROBE,
KIVPACK, KIV_STUB, PROGRAM, WORK and SHOTS in the environment."""

import os
import selectors
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "kivpack"))
from test_languages import LANGUAGES  # noqa: E402

RUNNER, PROBE, KIVPACK = os.environ["RUNNER"], os.environ["PROBE"], os.environ["KIVPACK"]
STUB, PROGRAM = os.environ["KIV_STUB"], os.environ["PROGRAM"]
WORK, SHOTS = os.environ["WORK"], os.environ["SHOTS"]
PADDING = 128 << 20  # zeros behind the program: the window stands while they expand
TRAILER_SIZE = 56
# The probe gives up on a setup after 90 s and says what it waited for; this
# is the bound on the probe itself. A run takes seconds, and nine of them fit
# the test's CTest TIMEOUT with room to spare.
RUN_SECONDS = 120
ENGLISH_SENTENCE = ("Setup is preparing the Kiv setup wizard, which will guide you through the "
                    "rest of the installation process.")
JA_VENDOR = "\u88fd\u54c1\u306e\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7\u3092\u6e96\u5099\u3057\u3066\u3044\u307e\u3059\u3002"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def read_line(stream, prefix, deadline):
    """The first line of `stream` that starts with `prefix`, waited for until
    `deadline` (time.monotonic()); None if the stream ends or time runs out
    first. Other lines (what Wine may print) are passed over."""
    selector = selectors.DefaultSelector()
    selector.register(stream, selectors.EVENT_READ)
    pending = b""
    try:
        while time.monotonic() < deadline:
            if not selector.select(deadline - time.monotonic()):
                return None
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                return None
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                text = line.decode("utf-8", "replace").rstrip("\r")
                if text.startswith(prefix):
                    return text
        return None
    finally:
        selector.close()


def escaped(text):
    return text.replace("\r", "\\r").replace("\n", "\\n")


class SetupLanguagesUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        started = time.monotonic()
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        padded = os.path.join(WORK, "padded.exe")
        with open(PROGRAM, "rb") as f, open(padded, "wb") as out:
            out.write(f.read())
            out.write(bytes(PADDING))
        cls.setups = {}
        for name, options in [("all", []),
                              ("vendor", ["--progress-text-for", "ja=" + JA_VENDOR]),
                              ("narrowed", ["--languages", "de"])]:
            path = os.path.join(WORK, name + ".exe")
            subprocess.run([KIVPACK, "build", "-o", path, "--stub", STUB, "--program", padded,
                            *options], check=True, timeout=600)
            # The record's CRC-32 ends 56 bytes before the file's end: one
            # bit changed, and the check after the expansion fails.
            with open(path, "r+b") as f:
                f.seek(-TRAILER_SIZE - 1, os.SEEK_END)
                byte = f.read(1)[0]
                f.seek(-TRAILER_SIZE - 1, os.SEEK_END)
                f.write(bytes([byte ^ 1]))
            cls.setups[name] = path
        os.remove(padded)
        print("setups built: %.1f s" % (time.monotonic() - started), flush=True)

    def run_setup(self, name, locale, shot=None):
        """Runs setup `name` with the user's language of `locale`; gives the
        probe's findings as a dict."""
        run = os.path.join(WORK, "%s-%s" % (name, locale.split(".")[0]))
        shutil.rmtree(run, ignore_errors=True)
        os.makedirs(os.path.join(run, "tmp"))
        env = dict(os.environ, LANG=locale, LC_ALL=locale)
        args = [RUNNER, PROBE, windows_path(self.setups[name]),
                windows_path(os.path.join(run, "result.txt")), windows_path(os.path.join(run, "tmp"))]
        if shot:
            args.append("hold")
        started = time.monotonic()
        deadline = started + RUN_SECONDS
        pipes = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE} if shot else {}
        probe = subprocess.Popen(args, env=env, **pipes)
        try:
            if shot:
                self.photograph(run, shot, probe, deadline)
            try:
                status = probe.wait(timeout=max(1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                self.fail("waited %d s for the probe of %s under %s to end"
                          % (RUN_SECONDS, name, locale))
            self.assertEqual(status, 0)
        finally:
            if probe.poll() is None:
                probe.kill()
                probe.wait()
            print("%s under %s: %.1f s" % (name, locale, time.monotonic() - started), flush=True)
        with open(os.path.join(run, "result.txt"), encoding="utf-8") as f:
            found = {}
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                found[key] = found[key] + " / " + value if key in found else value
            return found

    def photograph(self, run, name, probe, deadline):
        """Waits for the probe to hold the window still (its line "shown X Y
        W H"), photographs the screen, crops it to the window, and lets the
        setup go on (a line to the probe)."""
        shown = read_line(probe.stdout, "shown ", deadline)
        if shown is None:
            # The probe's result says what it waited for, if it got that far.
            self.fail("waited %.0f s for the window to be held for its photograph (probe %s)%s"
                      % (time.monotonic() - (deadline - RUN_SECONDS),
                         "running" if probe.poll() is None else "ended with %d" % probe.poll(),
                         self.probe_timeout(run)))
        x, y, w, h = (int(v) for v in shown.split()[1:5])
        os.makedirs(SHOTS, exist_ok=True)
        xwd = os.path.join(run, "screen.xwd")
        subprocess.run(["xwd", "-root", "-silent", "-out", xwd], check=True, timeout=60)
        out = os.path.join(SHOTS, name)
        margin = 8
        subprocess.run(["convert", "xwd:" + xwd, "-crop",
                        "%dx%d+%d+%d" % (w + 2 * margin, h + 2 * margin, max(0, x - margin),
                                         max(0, y - margin)), "+repage", "png:" + out],
                       check=True, timeout=60)
        print("screenshot: %s" % out)
        probe.stdin.write(b"taken\n")
        probe.stdin.close()

    @staticmethod
    def probe_timeout(run):
        try:
            with open(os.path.join(run, "result.txt"), encoding="utf-8") as f:
                return "".join("; the probe " + line.strip().partition("=")[2]
                               for line in f if line.startswith(("timeout=", "held=")))
        except OSError:
            return ""

    def expect(self, found, sentence, caption, box, mirrored=False):
        self.assertNotIn("timeout", found, "the probe " + found.get("timeout", ""))
        self.assertNotIn("held", found, "the probe held nothing: " + found.get("held", ""))
        self.assertEqual(found["window"], sentence)
        self.assertEqual(found["window_mirrored"], "1" if mirrored else "0")
        self.assertEqual((found["box_caption"], found["box"]), (caption, escaped(box)))
        self.assertEqual((found["boxes"], found["exit"]), ("1", "0"), found.get("seen"))

    def test_the_users_language(self):
        cases = [("de_DE.UTF-8", "de", None), ("ja_JP.UTF-8", "ja", "setup-window-ja.png"),
                 ("ar_SA.UTF-8", "ar", "setup-window-ar.png")]
        for locale, code, shot in cases:
            with self.subTest(locale=locale):
                _, rtl, texts = LANGUAGES[code]
                self.expect(self.run_setup("all", locale, shot), texts["sentence"],
                            texts["caption"], texts["damaged"], rtl)

    def test_a_vendors_sentence_for_the_language(self):
        texts = LANGUAGES["ja"][2]
        self.expect(self.run_setup("vendor", "ja_JP.UTF-8"), JA_VENDOR, texts["caption"],
                    texts["damaged"])

    def test_english_of_old_where_no_language_serves(self):
        for name, locale in [("narrowed", "ja_JP.UTF-8"), ("all", "C.UTF-8"),
                             ("all", "en_GB.UTF-8")]:
            with self.subTest(setup=name, locale=locale):
                self.expect(self.run_setup(name, locale), ENGLISH_SENTENCE, "Setup",
                            "Setup.exe is damaged.")


if __name__ == "__main__":
    unittest.main(verbosity=2)
