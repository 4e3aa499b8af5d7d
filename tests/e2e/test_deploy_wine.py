"""Setups for unattended deployment under Wine: setups packed around the real
stub with kivpack build --wait (and --silent-switch), carrying a secondary
program that sleeps and ends with the exit code its command line names, or
the recording library. A waiting setup ends after its program, with the
program's code, and its temporary file gone; a plain setup ends at once with
0 and leaves the file to the running program; a silent run shows no window
and no box, a damaged silent setup too, and ends with the failure's code;
library mode ends with 0 as before. All runs in one driver session
(deploy_plan.cpp), which watches the screen throughout each run. What lasts
only as long as the machine is fast (the progress window of a quick
expansion, the hidden window that answers while the setup waits) is seen
from inside the run, by the secondary, while the setup waits for it.

Needs RUNNER, DRIVER, KIVPACK, KIV_STUB, PROGRAM (exit_code_program),
LIBRARY (the recording library) and WORK."""

import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_plan import Plan, fresh_folder, read_report, unescape, winpath  # noqa: E402

KIVPACK = os.environ["KIVPACK"]
DAMAGED = 8002
START_FAILED = 8007


def build(out, *options):
    # The file straight in the temporary folder, where the driver looks for
    # it (the private folder has a test of its own).
    r = subprocess.run([KIVPACK, "build", "-o", out, "--stub", os.environ["KIV_STUB"],
                        "--no-private-folder", *options], capture_output=True, timeout=300)
    assert r.returncode == 0, r.stderr.decode()
    return out


def read_result(out):
    """result.txt of one run: ints for the counts, the boxes' texts."""
    result = {"texts": [], "timeout": False}
    with open(os.path.join(out, "result.txt"), "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            key, _, value = line.partition("=")
            if key == "box":
                result["texts"].append(unescape(value))
            elif key == "timeout":
                result["timeout"] = value
            else:
                result[key] = int(value) if value.isdigit() else value
    return result


class DeploymentUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = work = fresh_folder(os.environ["WORK"])
        program, library = os.environ["PROGRAM"], os.environ["LIBRARY"]
        garbage = os.path.join(work, "garbage")
        with open(garbage, "wb") as f:
            f.write(b"G" * 4096)

        def setup(name, *options):
            return build(os.path.join(work, name), *options)

        waiting = setup("wait.exe", "--program", program, "--wait")
        plain = setup("plain.exe", "--program", program)
        silent = setup("silent.exe", "--program", program, "--wait", "--silent-switch", "/S")
        # kivpack refuses an image that cannot start, so this one is packed
        # by hand around the stub of a waiting, silent setup.
        with open(silent, "rb") as f:
            deploy_stub_bytes = f.read()
        listed = subprocess.run([KIVPACK, "list", "--json", silent], capture_output=True,
                                check=True)
        deploy_stub = os.path.join(work, "deploy-stub.exe")
        with open(deploy_stub, "wb") as f:
            f.write(deploy_stub_bytes[:json.loads(listed.stdout)["program"]["offset"]])
        unstartable = os.path.join(work, "unstartable.exe")
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "pack_unchecked.py"),
                        KIVPACK, unstartable, "--stub", deploy_stub, "--program", garbage],
                       check=True)
        lib_silent = setup("lib-silent.exe", "--library", library, "--wait",
                           "--silent-switch", "/S")
        lib_plain = setup("lib-plain.exe", "--library", library)
        damaged = os.path.join(work, "damaged.exe")
        with open(silent, "rb") as f:
            data = bytearray(f.read())
        data[-1] ^= 1  # the trailer's signature
        with open(damaged, "wb") as f:
            f.write(data)

        plan = Plan(work)
        cls.runs = {}

        def add(name, setup_path, tail, await_report=False):
            cls.runs[name] = plan.add(name, winpath(setup_path) + " " + tail, await_report)

        for code in (0, 1603, 3010):
            add("wait%d" % code, waiting, "sleep=1000 exit=%d" % code)
        add("plain", plain, "sleep=300 hold exit=7", await_report=True)
        add("silent", silent, "/s sleep=300  exit=3010")
        add("not_silent", silent, "/silent sleep=300 exit=3010")
        add("damaged_silent", damaged, "/S")
        add("damaged", damaged, "x")
        add("unstartable_silent", unstartable, "-x /S")
        add("unstartable", unstartable, "")
        add("library_silent", lib_silent, "a /S")
        add("library_waiting", lib_silent, "a b")
        add("library_plain", lib_plain, "a b")
        cls.log = plan.run(os.environ["RUNNER"], os.environ["DRIVER"], timeout=1500)

    def result(self, name):
        temp, out = self.runs[name]
        self.assertTrue(os.path.isfile(os.path.join(out, "result.txt")), self.log[-2000:])
        result = read_result(out)
        self.assertFalse(result["timeout"], "%s: the driver waited in vain for %s"
                         % (name, result["timeout"]))
        return result, read_report(out), temp

    def test_a_waiting_setup_ends_after_its_program_with_its_code(self):
        for code in (0, 1603, 3010):
            with self.subTest(code=code):
                r, report, temp = self.result("wait%d" % code)
                self.assertEqual((r["exit"], r["boxes"], r["done_at_exit"], r["temp_at_exit"]),
                                 (code, 0, 1, 0), r)
                self.assertEqual(report["exit"], str(code))
                # Its hidden window answered while it waited, every time the
                # program asked.
                self.assertGreaterEqual(int(report["served"]), 1, report)
                self.assertEqual(report["unserved"], "0", report)
                self.assertTrue(report["line"].endswith(" sleep=1000 exit=%d" % code), report)
                self.assertEqual(os.listdir(temp), [], "the temporary file is gone")

    def test_a_plain_setup_ends_at_once_with_zero(self):
        r, report, temp = self.result("plain")
        self.assertEqual((r["exit"], r["boxes"], r["done_at_exit"], r["temp_at_exit"]),
                         (0, 0, 0, 1), r)
        self.assertEqual(report["exit"], "7", "the program ran to its end afterwards")
        self.assertEqual(report["released"], "1", "it was held until the setup had ended")
        self.assertEqual(os.listdir(temp), ["_setup0.exe"], "its file stays")

    def test_a_silent_run_shows_nothing_and_passes_the_tail_on(self):
        r, report, temp = self.result("silent")
        self.assertEqual((r["exit"], r["windows"], r["boxes"], r["done_at_exit"]),
                         (3010, 0, 0, 1), r)
        self.assertTrue(report["line"].endswith(" /s sleep=300  exit=3010"), report)
        # Seen from inside, while the setup waited: it has no window at all.
        self.assertEqual(report["setupwindows"], "0", report)
        self.assertEqual(os.listdir(temp), [])
        # The same setup without its switch ("/silent" is another word) has
        # its progress window: the secondary does see windows.
        r, report, _ = self.result("not_silent")
        self.assertEqual((r["exit"], r["boxes"]), (3010, 0), r)
        self.assertGreaterEqual(int(report["setupwindows"]), 1, report)

    def test_failures_end_with_their_code_and_a_box_unless_silent(self):
        cases = [("damaged_silent", DAMAGED, []),
                 ("damaged", DAMAGED, ["Setup.exe is damaged."]),
                 ("unstartable_silent", START_FAILED, []),
                 ("unstartable", START_FAILED, ["Cannot load secondary setup. (2)"])]
        for name, code, texts in cases:
            with self.subTest(name):
                r, _, temp = self.result(name)
                self.assertEqual((r["exit"], r["boxes"], r["texts"]), (code, len(texts), texts))
                if not texts:
                    self.assertEqual(r["windows"], 0, r)
                self.assertEqual(os.listdir(temp), [], "nothing is left behind")

    def test_library_mode_ends_with_zero_after_setup(self):
        cases = [("library_silent", "a /S", False), ("library_waiting", "a b", True),
                 ("library_plain", "a b", True)]
        for name, tail, window in cases:
            with self.subTest(name):
                r, report, temp = self.result(name)
                self.assertEqual((r["exit"], r["boxes"]), (0, 0), r)
                self.assertIsNotNone(report, "Setup was called")
                self.assertEqual(report["tail"], tail)
                # The hidden progress window, or none at all when silent.
                self.assertEqual(int(report["threadwindows"]) > 0, window, report)
                self.assertEqual(report["visiblewindows"], "0")
                self.assertEqual(os.listdir(temp), [])
        self.assertEqual(self.result("library_silent")[0]["windows"], 0)


if __name__ == "__main__":
    unittest.main()
