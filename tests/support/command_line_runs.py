"""Runs a program of the build as a user types it in a shell, in a home of the run's own, and
checks what its command line answers: a table of rows {arguments, status, standard output,
standard error}. Every row runs twice, with no display at all (QT_QPA_PLATFORM unset,
DISPLAY unset) and offscreen: an answer that started the program would fail the first (a
program that finds no display ends there, keyvane with status 1, the extension after its
answer) and never end in the second. Either way, the
group folder named by KEYVANE_GROUP_DIR must stay absent, and the temporary folder empty.
"""
import collections
import os
import re
import shutil
import subprocess
import tempfile

TIMEOUT = 20

# STDIN: None keeps standard input open and silent for the whole run (a program that reads it
# waits until the time-out); a text is written and standard input closed. ENVIRONMENT: more
# variables for the run.
Row = collections.namedtuple("Row", "arguments status stdout stderr stdin environment",
                             defaults=(None, {}))

PLATFORMS = {"no display": {}, "offscreen": {"QT_QPA_PLATFORM": "offscreen"}}


class Home:
    """A home folder of the run's own: HOME, XDG folders, TMPDIR; the group folder inside it is
    never made."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="keyvane-command-line-")
        self.group = os.path.join(self.root, "group")
        self.tmp = os.path.join(self.root, "tmp")
        self.runtime = os.path.join(self.root, "runtime")
        os.mkdir(self.tmp, 0o700)
        os.mkdir(self.runtime, 0o700)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def environment(self, platform, more):
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith(("KEYVANE_", "QT_", "XDG_", "SOFTHSM2_", "UI_TEST"))
                       and key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        environment.update(HOME=self.root, TMPDIR=self.tmp, XDG_RUNTIME_DIR=self.runtime,
                           KEYVANE_GROUP_DIR=self.group, KEYVANE_TPM_TCTI="none", LC_ALL="C.UTF-8",
                           QT_QUICK_BACKEND="software", QT_ACCESSIBILITY="0")
        environment.update(PLATFORMS[platform])
        environment.update(more)
        return environment


def run(program, arguments, environment, stdin=None, stdout=subprocess.PIPE):
    """The finished run (status, output, error), or an AssertionError when it is still running
    after TIMEOUT seconds: a window, or a read of standard input."""
    read, write = os.pipe()
    process = subprocess.Popen([program, *arguments], stdin=read, stdout=stdout, stderr=subprocess.PIPE,
                               env=environment)
    os.close(read)
    with os.fdopen(write, "wb") as feed:
        if stdin is not None:
            feed.write(stdin.encode())
            feed.close()
        try:
            output, error = process.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise AssertionError("%s %s was still running after %d s" % (program, arguments, TIMEOUT))
    return process.returncode, (output or b"").decode(errors="replace"), error.decode(errors="replace")


def check_rows(test, program, rows):
    """Each row on each platform, in a home of its own, as a subtest."""
    for row in rows:
        for platform in PLATFORMS:
            with test.subTest(arguments=row.arguments, platform=platform):
                home = Home()
                try:
                    status, output, error = run(program, row.arguments, home.environment(platform, row.environment),
                                                row.stdin)
                    test.assertEqual(status, row.status, error)
                    test.assertRegex(output, re.compile(r"\A(?:%s)\Z" % row.stdout, re.S))
                    test.assertRegex(error, re.compile(r"\A(?:%s)\Z" % row.stderr, re.S))
                    test.assertFalse(os.path.lexists(home.group), "the group folder was made")
                    test.assertEqual(os.listdir(home.tmp), [], "something was left in the temporary folder")
                finally:
                    home.remove()
