#!/usr/bin/python3
"""keyvane-credential-ext's command line, run as a bridge or a user types it: --help and
--version answer without reading the request and without a window or any file of the user's, a
bad command line gets one line, status 2 and no JSON answer, and without an option (or with
only Qt's own) the request on standard input is read and answered as before.

Usage: command_line_test.py PROGRAM VERSION
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from command_line_runs import Row, check_rows  # noqa: E402

PROGRAM = None
VERSION = None
NAME = "keyvane-credential-ext"


def refusal(reason):
    return r"%s: %s Try '%s --help'\.\n" % (NAME, reason, NAME)


class CommandLine(unittest.TestCase):
    def test_rows(self):
        # Standard input stays open and silent unless a row writes a request: a program that
        # read it would wait there.
        bad_request = '{"request": '
        cancelled = r'\{"result":"cancelled","code":0\}\n'
        check_rows(self, PROGRAM, [
            Row(["--help"], 0, r"Usage: %s \[OPTION\]\.\.\.\n.*standard input.*%s\(1\).*\n" % (NAME, NAME), ""),
            Row(["--version"], 0, r"%s %s\n" % (NAME, re.escape(VERSION)), ""),
            Row(["--frobnicate"], 2, "", refusal(r"Unknown option '--frobnicate'\.")),
            # What would reorder the terminal's line shows as '?', as a control character does.
            Row(["--a\u202eb\x1b"], 2, "", refusal(r"Unknown option '--a\?b\?'\.")),
            Row(["request.json"], 2, "", refusal(r"Unexpected argument 'request\.json'\.")),
            # Beside --help or --version too, wherever it stands, without reading the request.
            Row(["--version", "extra"], 2, "", refusal(r"Unexpected argument 'extra'\.")),
            Row(["extra", "--help"], 2, "", refusal(r"Unexpected argument 'extra'\.")),
            Row([], 0, cancelled, NAME + r": .*\n", stdin=bad_request),
            Row(["-platform", "offscreen"], 0, cancelled, NAME + r": .*\n", stdin=bad_request),
        ])


if __name__ == "__main__":
    PROGRAM, VERSION = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
