"""scripts/wine/wine-run.sh tells a Windows program that failed from one that
did not start or died, with stand-ins for Wine's programs (WINE_RUN_WINE_DIR):
a failing command passes its status and its own error output through
untouched; a session that does not start ends the run with 125 and what Wine
printed; a program ended by a signal is named as such; making a prefix prints
what Wine said only when it fails. Wine runs with its memory laid out without
randomisation, and prints its error when it cannot lay out a process."""

import os
import stat
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts", "wine", "wine-run.sh")

# The stand-in server: "-p..." starts one (0) or finds one running (2), as
# $SERVER_STATE says; -w and -k return at once.
SERVER = """#!/bin/sh
case "$1" in -p*) exit "${SERVER_STATE:-0}" ;; esac
exit 0
"""

# The stand-in loader: "cmd.exe /c exit 0" boots the session, as
# $BOOT says; "wineboot --init" makes a prefix, as $WINEBOOT says, with
# the chatter of a real one; any other program does what $PROGRAM says.
LOADER = """#!/bin/sh
if [ "$1" = wineboot ]; then
  echo "err:winediag:nodrv_CreateWindow Application tried to create a window" >&2
  case "${WINEBOOT:-ok}" in
    ok) mkdir -p "$WINEPREFIX/drive_c/windows/syswow64"
        touch "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ;;
    fails) exit 1 ;;
  esac
  exit 0
fi
if [ "$1" = cmd.exe ]; then
  case "${BOOT:-ok}" in
    ok) exit 0 ;;
    *) echo "wine client error:0: could not connect to the server" >&2; exit 1 ;;
  esac
fi
case "${PROGRAM:-ok}" in
  ok) echo "output"; exit 0 ;;
  fails) echo "kivpack: no such file" >&2; exit 1 ;;
  silent) exit 1 ;;
  killed) kill -9 $$ ;;
  layout) cat /proc/self/personality; echo "$WINEDEBUG" ;;
esac
"""


class WineRun(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="kiv-wine-run-")
        self.wine = os.path.join(self._dir.name, "wine")
        os.makedirs(self.wine)
        for name, text in (("wineserver64", SERVER), ("wineserver", SERVER), ("wine64", LOADER),
                           ("wine", LOADER)):
            path = os.path.join(self.wine, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, stat.S_IRWXU)
        # A prefix as "init" leaves it: the runtime's mode and its stamp.
        self.prefix = os.path.join(self._dir.name, "prefix")
        os.makedirs(os.path.join(self.prefix, "wine-run"))
        for name, text in (("mode", "native\n"), ("ready", "stand-in\n")):
            with open(os.path.join(self.prefix, "wine-run", name), "w") as f:
                f.write(text)

    def tearDown(self):
        self._dir.cleanup()

    def run_program(self, **env):
        return subprocess.run([WINE_RUN, "run", self.prefix, "prog.exe", "a"], capture_output=True,
                              timeout=600, env=dict(os.environ, WINE_RUN_WINE_DIR=self.wine,
                                                    **env))

    def assert_ending(self, r, status, holds, lacks):
        """The run ended with `status`, and its error output holds every text
        of `holds` and none of `lacks`."""
        err = r.stderr.decode()
        self.assertEqual(r.returncode, status, err)
        for text in holds:
            self.assertIn(text, err)
        for text in lacks:
            self.assertNotIn(text, err)

    def test_what_the_log_says_of_each_ending(self):
        cases = [
            # (what, environment, exit status, stderr holds, stderr lacks)
            ("the program succeeds", {}, 0, [], ["wine-run"]),
            ("the program fails and says why", {"PROGRAM": "fails"}, 1,
             ["kivpack: no such file"], ["wine-run"]),
            ("the program fails without a word", {"PROGRAM": "silent"}, 1, [], ["wine-run"]),
            ("the session is already running", {"SERVER_STATE": "2", "BOOT": "broken"}, 0, [],
             ["wine-run"]),
            ("the server does not start", {"SERVER_STATE": "1"}, 125,
             ["wine-run: wineserver did not start (exit status 1)"], []),
            ("the session does not boot", {"BOOT": "broken"}, 125,
             ["wine-run: the Wine session did not start",
              "wine-run:   wine client error:0: could not connect"], []),
            ("the program is killed", {"PROGRAM": "killed"}, 137,
             ["wine-run: prog.exe did not end by itself", "signal 9 (KILL)"], []),
        ]
        for what, env, status, holds, lacks in cases:
            with self.subTest(what):
                r = self.run_program(**env)
                self.assert_ending(r, status, holds, lacks)
                if status == 0:
                    self.assertEqual(r.stdout, b"output\n")

    def test_what_making_a_prefix_prints(self):
        cases = [
            # (what, $WINEBOOT, exit status, stderr holds, stderr lacks)
            ("the prefix is made", "ok", 0, ["wine-run: prefix", "ready (native)"],
             ["err:winediag"]),
            ("wineboot fails", "fails", 125,
             ["wine-run: wineboot failed", "wine-run:   err:winediag:nodrv_CreateWindow"], []),
            ("the 32-bit part is missing", "no32", 125,
             ["no syswow64/kernel32.dll", "wine-run:   err:winediag:nodrv_CreateWindow"], []),
        ]
        for what, wineboot, status, holds, lacks in cases:
            with self.subTest(what):
                prefix = os.path.join(self._dir.name, "made-" + wineboot)
                r = subprocess.run([WINE_RUN, "init", prefix], capture_output=True, timeout=600,
                                   env=dict(os.environ, WINE_RUN_WINE_DIR=self.wine,
                                            WINEBOOT=wineboot))
                self.assert_ending(r, status, holds, lacks)
                self.assertEqual(os.path.exists(os.path.join(prefix, "wine-run", "ready")),
                                 status == 0)

    def test_wine_runs_with_a_fixed_layout_and_says_when_it_cannot_lay_one_out(self):
        # A randomised layout puts the loader's heap where Wine must map the
        # shared user data once in a few thousand starts; Wine then exits
        # with 1 and, under WINEDEBUG=-all, without a word.
        if subprocess.call(["setarch", "-R", "true"], stderr=subprocess.DEVNULL) != 0:
            self.skipTest("this system does not let a process turn randomisation off")
        env = dict(os.environ)
        env.pop("WINEDEBUG", None)
        r = subprocess.run([WINE_RUN, "run", self.prefix, "prog.exe"], capture_output=True,
                           timeout=600, env=dict(env, WINE_RUN_WINE_DIR=self.wine,
                                                 PROGRAM="layout"))
        self.assertEqual(r.returncode, 0, r.stderr)
        personality, debug = r.stdout.decode().split()
        ADDR_NO_RANDOMIZE = 0x0040000
        self.assertTrue(int(personality, 16) & ADDR_NO_RANDOMIZE, personality)
        self.assertIn("err+virtual", debug.split(","))


if __name__ == "__main__":
    unittest.main()
