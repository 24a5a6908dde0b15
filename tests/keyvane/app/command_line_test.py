#!/usr/bin/python3
"""keyvane's command line, run as a user types it: --help and --version answer and end without
a window or any file of the user's, a bad command line gets one line and status 2, and Qt's own
options and the test mode's UI-Testing still reach the program.

Usage: command_line_test.py PROGRAM VERSION
"""
import os
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from command_line_runs import TIMEOUT, Home, Row, check_rows, run  # noqa: E402
from waiting import wait_for  # noqa: E402

PROGRAM = None
VERSION = None


def refusal(reason):
    return r"keyvane: %s Try 'keyvane --help'\.\n" % reason


class CommandLine(unittest.TestCase):
    def test_rows(self):
        help_text = r"Usage: keyvane \[OPTION\]\.\.\. \[UI-Testing\]\n.*  -v, --version .*  UI-Testing .*keyvane\(1\).*\n"
        version = r"keyvane %s\n" % re.escape(VERSION)
        check_rows(self, PROGRAM, [
            Row(["--help"], 0, help_text, ""),
            Row(["-h"], 0, help_text, ""),
            Row(["--version"], 0, version, ""),
            # The test mode's folder is made only once the command line is read.
            Row(["-v", "UI-Testing"], 0, version, ""),
            Row(["--frobnicate"], 2, "", refusal(r"Unknown option '--frobnicate'\.")),
            Row(["UI-Testing", "--frobnicate", "--help"], 2, "", refusal(r"Unknown option '--frobnicate'\.")),
            Row(["-platform"], 2, "", refusal(r"Missing value after '-platform'\.")),
            # A word that is not the test mode's is refused, rather than starting on the user's
            # records as if it were not there.
            Row(["ui-testing"], 2, "", refusal(r"Unexpected argument 'ui-testing'\.")),
            # Also beside --help or --version, wherever it stands: they answer only a command
            # line that the program could run with.
            Row(["--version", "extra"], 2, "", refusal(r"Unexpected argument 'extra'\.")),
            Row(["extra", "--version"], 2, "", refusal(r"Unexpected argument 'extra'\.")),
            Row(["--help", "UI-Testing", "extra"], 2, "", refusal(r"Unexpected argument 'extra'\.")),
            # A word from anywhere is shown on one line, without its control characters, without
            # what would reorder the line (a right-to-left override) or draw nothing, and without
            # bytes that are not UTF-8.
            Row(["--a\nb\x1b[2J\u009b2J"], 2, "", refusal(r"Unknown option '--a\?b\?\[2J\?2J'\.")),
            Row(["--a\u202e\u200fb\u034f\U000e0041"], 2, "", refusal(r"Unknown option '--a\?\?b\?\?'\.")),
            Row([b"--a\xc0b\xff"], 2, "", refusal(r"Unknown option '--a\?b\?'\.")),
            # Qt's own options pass on to Qt, and UI-Testing to the test driver: an unknown
            # scenario stops the program with the driver's message, on the offscreen platform
            # that the option named even where no display is.
            Row(["-platform", "offscreen", "UI-Testing"], 1, "", r".*Test is not implemented\n.*",
                environment={"UI_TEST_CASE": "no-such-scenario"}),
        ])

    def test_a_session_named_like_the_test_mode_is_a_session(self):
        """In "-session UI-Testing" the word is the session's name, which Qt takes: the program
        runs as itself, on the user's group folder, and makes no test run's folder."""
        home = Home()
        process = subprocess.Popen([PROGRAM, "-platform", "offscreen", "-session", "UI-Testing"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=home.environment("no display", {"UI_TEST_CASE": "no-such-scenario"}))
        try:
            records = os.path.join(home.group, "records.sqlite")
            opened = wait_for(lambda: os.path.exists(records) or process.poll() is not None, TIMEOUT)
            test_folders = [name for name in os.listdir(home.tmp) if name.startswith("keyvane-ui-test-")]
            self.assertIsNone(process.poll(), "the program left")
            self.assertTrue(opened and os.path.exists(records), "the user's records were not opened")
            self.assertEqual(test_folders, [])
            process.send_signal(signal.SIGTERM)
            _, error = process.communicate(timeout=TIMEOUT)
            self.assertEqual(process.returncode, 0, error.decode(errors="replace"))
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
            home.remove()

    def test_without_a_display_the_program_says_so_and_leaves_with_status_1(self):
        """Qt aborts a program that finds no display (status 134, a message about reinstalling
        it): the program says that no display is found, as its other refusals at start read,
        and leaves with status 1, the test mode too, making neither the group folder nor the
        test run's folder."""
        for arguments, more in (([], {}), (["UI-Testing"], {"UI_TEST_CASE": "mac-credentials-list"}),
                                (["-platform", "xcb"], {"QT_QPA_PLATFORM": "offscreen"}),
                                (["-session", "offscreen"], {})):
            with self.subTest(arguments=arguments, environment=more):
                home = Home()
                try:
                    status, output, error = run(PROGRAM, arguments, home.environment("no display", more))
                    self.assertEqual((status, output), (1, ""), error)
                    self.assertRegex(error, r"\AKeyvane cannot start: There is no display [^\n]*DISPLAY[^\n]*\n\Z")
                    self.assertEqual(os.listdir(home.tmp), [], "something was left in the temporary folder")
                    self.assertFalse(os.path.lexists(home.group), "the group folder was made")
                finally:
                    home.remove()

    def test_a_display_that_cannot_be_reached_ends_with_status_1_and_leaves_no_folder(self):
        """A display named that is not there: Qt ends the program with a fatal message while its
        application object starts, which runs no destructor. The program says so, leaves with
        status 1, and the test run's folder goes all the same."""
        home = Home()
        try:
            # A socket path of the home's own, where no X server listens.
            display = os.path.join(home.root, "no-x-server") + ":0"
            status, output, error = run(PROGRAM, ["UI-Testing"],
                                        home.environment("no display", {"UI_TEST_CASE": "mac-credentials-list",
                                                                        "DISPLAY": display}))
            self.assertEqual((status, output), (1, ""), error)
            self.assertIn("could not connect to display", error)
            self.assertRegex(error, r"\nKeyvane cannot start: There is no display [^\n]*\n\Z")
            self.assertNotIn("Reinstalling", error)
            self.assertEqual(os.listdir(home.tmp), [], "something was left in the temporary folder")
            self.assertFalse(os.path.lexists(home.group), "the group folder was made")
        finally:
            home.remove()

    def test_help_that_cannot_be_written_fails(self):
        home = Home()
        try:
            with open("/dev/full", "wb") as full:
                status, _, error = run(PROGRAM, ["--help"], home.environment("no display", {}), stdout=full)
        finally:
            home.remove()
        self.assertEqual((status, error), (1, "keyvane: standard output could not be written\n"))


if __name__ == "__main__":
    PROGRAM, VERSION = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
