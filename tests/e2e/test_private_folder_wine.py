"""Safe extraction under Wine, with setups packed around the real stub.

Default: a setup built by kivpack runs its program from a new folder in the
temporary folder that holds just _setup0.exe, under another name each run;
--no-private-folder gives the file straight in the temporary folder, as
before; a waiting setup leaves nothing once its program has ended, and a
library setup leaves nothing once Setup has returned; stored and
compressed images hand over exactly the rewritten container.

--disk-full: each run's temporary folder is a tmpfs of 4 MiB, and the
secondary setup expands to 24 MiB. Program, library, waiting and silent runs
end with the box "Cannot write temporary setup file." and the system's
reason (silent: no box) and exit code 8010 where they wait, and leave nothing
behind. Mounting needs root; without it the script exits with 77, which
CTest reports as skipped. (Wine keeps no security descriptor on folders, so
the folder's protection is checked over the fake platform only.)

Needs RUNNER, DRIVER (run_plan), KIVPACK, KIV_STUB, PROGRAM (the recording
program), LIBRARY (the recording library) and WORK."""

import json
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_plan import Plan, fresh_folder, read_report, read_result, winpath  # noqa: E402

SKIP = 77
WRITE_FAILED = 8010
FOLDER = re.compile(r"^kiv[0-9a-f]{12}$")
DISK_FULL = "--disk-full" in sys.argv
NOT_MOUNTED = []  # why the small file system could not be mounted


def build(out, *options):
    r = subprocess.run([os.environ["KIVPACK"], "build", "-o", out, "--stub",
                        os.environ["KIV_STUB"], *options], capture_output=True, timeout=300)
    assert r.returncode == 0, r.stderr.decode()
    return out


def padded(source, out, size=24 << 20):
    """`source` with zeros behind it, which it ignores: a secondary setup
    that expands to more than the small temporary folder holds."""
    with open(source, "rb") as f, open(out, "wb") as g:
        g.write(f.read() + bytes(size))
    return out


class UnderWine(unittest.TestCase):
    def result(self, name):
        temp, out = self.runs[name]
        result = read_result(out)
        self.assertIsNotNone(result, self.log[-2000:])
        self.assertFalse(result["timeout"], name)
        return result, read_report(out), temp


@unittest.skipIf(DISK_FULL, "the disk-full runs only")
class PrivateFolder(UnderWine):
    @classmethod
    def setUpClass(cls):
        cls.work = work = fresh_folder(os.path.join(os.environ["WORK"], "private"))
        program, library = os.environ["PROGRAM"], os.environ["LIBRARY"]
        private = build(os.path.join(work, "private.exe"), "--program", program)
        written = build(os.path.join(work, "written.exe"), "--program", program,
                        "--no-private-folder")
        waiting = build(os.path.join(work, "waiting.exe"), "--program", program, "--wait")
        library_setup = build(os.path.join(work, "library.exe"), "--library", library)
        plan = Plan(work)
        cls.runs = {
            "first": plan.add("first", winpath(private) + " a", wait_for_report=True),
            "second": plan.add("second", winpath(private) + " b", wait_for_report=True),
            "written": plan.add("written", winpath(written) + " c", wait_for_report=True),
            "waiting": plan.add("waiting", winpath(waiting) + " d", wait_for_report=True),
            "library": plan.add("library", winpath(library_setup) + " e"),
        }
        cls.log = plan.run(os.environ["RUNNER"], os.environ["DRIVER"], timeout=900)

    def test_the_program_runs_from_a_new_folder_of_its_own(self):
        names = []
        for run in ("first", "second"):
            with self.subTest(run):
                r, report, temp = self.result(run)
                self.assertEqual((r["exit"], r["boxes"]), (0, 0), r)
                self.assertIsNotNone(report, "the program reported")
                folders = os.listdir(temp)
                self.assertEqual(len(folders), 1, folders)
                self.assertRegex(folders[0], FOLDER)
                self.assertEqual(os.listdir(os.path.join(temp, folders[0])), ["_setup0.exe"])
                want = winpath(os.path.join(temp, folders[0], "_setup0.exe"))
                self.assertEqual(report["part1long"].lower(), want.lower())
                names.append(folders[0])
        self.assertNotEqual(names[0], names[1], "a new name each run")

    def test_without_the_private_folder_the_file_is_written_as_before(self):
        r, report, temp = self.result("written")
        self.assertEqual((r["exit"], r["boxes"]), (0, 0), r)
        self.assertEqual(os.listdir(temp), ["_setup0.exe"])
        self.assertEqual(report["part1long"].lower(),
                         winpath(os.path.join(temp, "_setup0.exe")).lower())

    def test_waiting_and_library_setups_leave_nothing(self):
        for run in ("waiting", "library"):
            with self.subTest(run):
                r, report, temp = self.result(run)
                self.assertEqual((r["exit"], r["boxes"]), (0, 0), r)
                self.assertIsNotNone(report, "the secondary setup ran")
                self.assertEqual(os.listdir(temp), [])


@unittest.skipIf(DISK_FULL, "the disk-full runs only")
class StoredAndCompressed(UnderWine):
    """A stored image and a compressed one, each behind a program and a
    library setup: what the secondary setup receives is exactly the
    rewritten container that kivpack extract writes."""

    @classmethod
    def setUpClass(cls):
        cls.work = work = fresh_folder(os.path.join(os.environ["WORK"], "stored"))
        info = os.path.join(work, "info0")
        with open(info, "wb") as f:
            f.write(bytes(range(256)) * 40)
        plan = Plan(work)
        cls.runs, cls.expected, cls.stored = {}, {}, {}
        for kind in ("program", "library"):
            for compress in ("never", "always"):
                name = "%s-%s" % (kind, compress)
                setup = build(os.path.join(work, name + ".exe"), "--" + kind,
                              os.environ[kind.upper()], "--compress", compress, "--info0", info)
                listing = subprocess.run([os.environ["KIVPACK"], "list", "--json", setup],
                                         capture_output=True, check=True)
                cls.stored[name] = json.loads(listing.stdout)[kind]["stored"]
                expected = os.path.join(work, name + ".expected")
                subprocess.run([os.environ["KIVPACK"], "extract", setup, "-o", expected],
                               check=True)
                cls.expected[name] = expected
                cls.runs[name] = plan.add(name, winpath(setup) + " x",
                                          wait_for_report=kind == "program")
        cls.log = plan.run(os.environ["RUNNER"], os.environ["DRIVER"], timeout=900)

    def test_each_hands_over_the_rewritten_container(self):
        for name, (temp, out) in self.runs.items():
            with self.subTest(name):
                self.assertEqual(self.stored[name], name.endswith("never"))
                r, report, temp = self.result(name)
                self.assertEqual((r["exit"], r["boxes"]), (0, 0), r)
                self.assertIsNotNone(report, "the secondary setup ran")
                self.assertEqual(report["imagecopy"], "ok")
                with open(os.path.join(out, "secondary.image"), "rb") as f:
                    received = f.read()
                with open(self.expected[name], "rb") as f:
                    self.assertEqual(received, f.read(), "not the rewritten container")


def mount_small(folder):
    """Mounts a tmpfs of 4 MiB on `folder`; gives whether it worked."""
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=0777", "tmpfs", folder],
                       capture_output=True)
    return r.returncode == 0


@unittest.skipUnless(DISK_FULL, "runs with --disk-full")
class DiskFull(UnderWine):
    mounted = []

    @classmethod
    def setUpClass(cls):
        cls.work = work = fresh_folder(os.path.join(os.environ["WORK"], "disk-full"))
        program = padded(os.environ["PROGRAM"], os.path.join(work, "big-program.exe"))
        library = padded(os.environ["LIBRARY"], os.path.join(work, "big-library.dll"))
        setups = {
            "program": (build(os.path.join(work, "program.exe"), "--program", program), ""),
            "library": (build(os.path.join(work, "library.exe"), "--library", library), ""),
            "waiting": (build(os.path.join(work, "waiting.exe"), "--program", program,
                              "--wait"), ""),
            "silent": (build(os.path.join(work, "silent.exe"), "--program", program, "--wait",
                             "--silent-switch", "/S"), "/S"),
            "written": (build(os.path.join(work, "written.exe"), "--program", program,
                              "--wait", "--no-private-folder"), ""),
        }
        plan = Plan(work)
        cls.runs = {}
        try:
            for name, (setup, tail) in setups.items():
                cls.runs[name] = plan.add(name, winpath(setup) + " " + tail)
                if not mount_small(cls.runs[name][0]):
                    NOT_MOUNTED.append("cannot mount a tmpfs")
                    raise unittest.SkipTest(NOT_MOUNTED[0])
                cls.mounted.append(cls.runs[name][0])
            cls.log = plan.run(os.environ["RUNNER"], os.environ["DRIVER"], timeout=900)
            cls.left = {name: os.listdir(temp) for name, (temp, _) in cls.runs.items()}
        finally:
            for folder in cls.mounted:
                subprocess.run(["umount", folder])

    def test_every_run_stops_with_the_reason_and_leaves_nothing(self):
        cases = [("program", 0, True), ("library", 0, True), ("waiting", WRITE_FAILED, True),
                 ("silent", WRITE_FAILED, False), ("written", WRITE_FAILED, True)]
        for name, code, box in cases:
            with self.subTest(name):
                r, report, _ = self.result(name)
                self.assertIsNone(report, "nothing was handed over")
                self.assertEqual((r["exit"], r["boxes"]), (code, 1 if box else 0), r)
                if box:
                    text = r["texts"][0]
                    self.assertTrue(text.startswith("Cannot write temporary setup file.\r\n"),
                                    text)
                    reason = text.split("\r\n", 1)[1]
                    self.assertTrue(reason.strip(), "the system's reason follows")
                    self.assertFalse(reason.endswith(("\r", "\n")), repr(reason))
                self.assertEqual(self.left[name], [], "nothing is left behind")


if __name__ == "__main__":
    argv = [a for a in sys.argv if a != "--disk-full"]
    if DISK_FULL and os.geteuid() != 0:
        print("disk full: skipped, mounting a small file system needs root", file=sys.stderr)
        sys.exit(SKIP)
    outcome = unittest.main(argv=argv, exit=False, verbosity=2).result
    if NOT_MOUNTED:
        print("disk full: skipped: %s" % NOT_MOUNTED[0], file=sys.stderr)
        sys.exit(SKIP)
    sys.exit(0 if outcome.wasSuccessful() else 1)
