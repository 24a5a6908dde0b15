#!/usr/bin/python3
"""Ctrl+Q quits the keyvane program, as on every Linux desktop: the real program on an X server
of its own, on a demo token and a temporary group folder, with the onboarding of a first start
covering its window, takes the keystroke (xdotool) and ends with status 0. So it does when its
caller closed standard output or standard error: the program finds /dev/null there, so that
neither its X connection nor any file it opens takes that number and receives its log.

Usage: keyvane_quit_test.py PROGRAM MAKE_DEMO_TOKEN MODULE
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from x_display import start_xvfb  # noqa: E402

TIMEOUT = 60


def first_start_recorded(group):
    try:
        with open(os.path.join(group, "preferences.json")) as preferences:
            return "onboardingStatus" in json.load(preferences)
    except (OSError, ValueError):
        return False


def descriptor_target(pid, descriptor):
    try:
        return os.readlink("/proc/%d/fd/%d" % (pid, descriptor))
    except OSError as error:
        return str(error)


def quit_by_keyboard(program, make_demo_token, module, closed=None):
    """One start of the program, with descriptor `closed` (1 or 2) closed by its caller, quit by
    Ctrl+Q; 0 when it went as it should."""
    work = tempfile.mkdtemp(prefix="keyvane-quit-")
    xvfb = None
    process = None
    try:
        group = os.path.join(work, "group")
        os.mkdir(group, 0o700)
        lines = subprocess.run([make_demo_token, "--module", module, os.path.join(work, "token")],
                               check=True, capture_output=True, text=True).stdout.split()
        env = dict(os.environ)
        env.update(line.split("=", 1) for line in lines)
        env.update(KEYVANE_GROUP_DIR=group, XDG_RUNTIME_DIR=work, QT_QPA_PLATFORM="xcb",
                   QT_QUICK_BACKEND="software", QT_ACCESSIBILITY="0", LC_ALL="C.UTF-8")
        env.pop("WAYLAND_DISPLAY", None)
        xvfb, env["DISPLAY"] = start_xvfb()

        def xdotool(*words):
            return subprocess.run(["xdotool", *words], env=env, check=True, capture_output=True, text=True,
                                  timeout=TIMEOUT).stdout

        # The log goes to a pipe of the test; a descriptor closed by the caller is closed once
        # the pipe is in place, as `>&-` in a shell would.
        process = subprocess.Popen([program], env=env, text=True, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE if closed == 1 else subprocess.STDOUT,
                                   preexec_fn=(lambda: os.close(closed)) if closed is not None else None)
        log = process.stderr if closed == 1 else process.stdout
        if closed == 1:
            process.stdout.close()
            process.stdout = None
        # Only the program's own window, once shown: a window found before it is mapped cannot
        # take the keyboard (windowfocus fails with BadMatch).
        window = xdotool("search", "--sync", "--onlyvisible", "--pid", str(process.pid), "--name",
                         "^Keyvane$").split()[0]
        # The scene takes keys once the first start has gone through the store.
        deadline = time.monotonic() + TIMEOUT
        while not first_start_recorded(group):
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                print(log.read(), file=sys.stderr)
                print("keyvane never recorded its first start", file=sys.stderr)
                return 1
            time.sleep(0.1)
        if process.poll() is not None:
            print("keyvane ended before Ctrl+Q", file=sys.stderr)
            return 1
        if closed is not None and descriptor_target(process.pid, closed) != "/dev/null":
            print("descriptor %d, closed at start, is %s" % (closed, descriptor_target(process.pid, closed)),
                  file=sys.stderr)
            return 1
        # Bare Xvfb has no window manager: the window is given the keyboard here.
        xdotool("windowfocus", "--sync", window)
        # A window mapped a moment before its scene takes keys may drop the first keystroke:
        # the key is sent again after a pause, which does nothing once the program has quit.
        for _ in range(5):
            xdotool("key", "ctrl+q")
            try:
                status = process.wait(timeout=4)
                break
            except subprocess.TimeoutExpired:
                continue
        else:
            print("keyvane is still running after Ctrl+Q", file=sys.stderr)
            return 1
        if status != 0:
            print(log.read(), file=sys.stderr)
            print(f"keyvane ended with status {status}", file=sys.stderr)
            return 1
        print("Ctrl+Q quit keyvane with status 0" + (" (descriptor %d closed at start)" % closed if closed else ""))
        return 0
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


def main(program, make_demo_token, module):
    return max(quit_by_keyboard(program, make_demo_token, module, closed) for closed in [None, 1, 2])


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
