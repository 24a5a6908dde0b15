#!/usr/bin/python3
"""The real keyvane on a group folder it must refuse, as a user who started it from the desktop
meets it: on a private X server its small window says why, with the folder's path, and the
program stays until the window is closed (Return, Escape, or the window manager's close), then
leaves with status 1. The window's text is read through the screen probe; standard error has the
same sentence.

Usage: startup_refusal_test.py PROGRAM
"""
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from other_user import folder_of_another_user  # noqa: E402
from waiting import wait_for  # noqa: E402
from x_display import close_window, start_xvfb  # noqa: E402

TIMEOUT = 60


def damaged_records(work):
    group = os.path.join(work, "group")
    os.mkdir(group, 0o700)
    with open(os.path.join(group, "records.sqlite"), "w") as records:
        records.write("this is no database, however long it is made to look")
    os.chmod(os.path.join(group, "records.sqlite"), 0o600)
    return group


def records_others_may_read(work):
    group = os.path.join(work, "group")
    os.mkdir(group, 0o700)
    sqlite3.connect(os.path.join(group, "records.sqlite")).close()
    os.chmod(os.path.join(group, "records.sqlite"), 0o644)
    return group


def shown_items(probe):
    """The named items of the window as the probe last wrote them, or nothing yet."""
    try:
        with open(os.path.join(probe, "tree.json")) as tree:
            items = json.load(tree)["items"]
    except (OSError, ValueError):
        return None
    return {item["objectName"]: item for item in items if item["objectName"] and item["visible"]}


def shown_texts(probe):
    items = shown_items(probe)
    return {name: item["text"] for name, item in items.items()} if items else None


def plain(text):
    """A text that the window laid out (a path's break opportunities and word joiners, its spaces
    that take no break) as standard error has it."""
    return text.replace("\u200b", "").replace("\u2060", "").replace("\u00a0", " ")


def refuse(program, prepare, closing, words, wrapper=lambda group: [], verify=lambda group: None,
           placed=lambda group: ({"KEYVANE_GROUP_DIR": group}, group)):
    """The program refuses the folder that prepare(work) makes, with each of the words in its
    sentence, and leaves with status 1 once the window is closed as closing says. wrapper(group)
    gives the words of a command that runs the program; verify(group) checks the folder after;
    placed(group) gives the variables that place the folder (Keyvane's and the desktop's are
    otherwise unset; one given as None is unset too) and the folder that the window names (None:
    no folder named)."""
    work = tempfile.mkdtemp(prefix="keyvane-refusal-")
    xvfb, display = start_xvfb()
    process = None
    try:
        group = prepare(work)
        probe = os.path.join(work, "probe")
        os.mkdir(probe)
        variables, folder_named = placed(group)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("KEYVANE_", "QT_", "XDG_")) and key != "WAYLAND_DISPLAY"}
        env.update({key: value for key, value in variables.items() if value is not None})
        for key in [key for key, value in variables.items() if value is None]:
            env.pop(key, None)
        env.update(KEYVANE_UI_TEST_PROBE=probe, XDG_RUNTIME_DIR=work, DISPLAY=display,
                   QT_QPA_PLATFORM="xcb", QT_QUICK_BACKEND="software", QT_ACCESSIBILITY="0", LC_ALL="C.UTF-8",
                   KEYVANE_TPM_TCTI="none")
        process = subprocess.Popen([*wrapper(group), program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        texts = wait_for(lambda: (lambda t: t if t and "startupRefusalMessage" in t else None)(shown_texts(probe)),
                         TIMEOUT)
        assert texts is not None, "no refusal window (exit status %r): %s" % (process.poll(), process.stderr.read()
                                                                              if process.poll() is not None else "")
        message = texts["startupRefusalMessage"]
        for word in words:
            assert word in plain(message), (word, message)
        # The path is laid out with a break opportunity (a zero-width space) after each '/', so
        # a long one breaks between folders, and word joiners where a name would break of its
        # own (after a hyphen); the window names the path itself.
        folder = shown_items(probe).get("startupRefusalFolder")
        if folder_named is None:
            assert folder is None, folder
        else:
            shown = folder["text"].replace("\u2060", "").replace("\u00a0", " ")
            assert shown == re.sub(r"/(?=[^/])", "/\u200b", folder_named), folder
            assert folder["accessibleName"].endswith(", " + folder_named), folder
        assert process.poll() is None, "the program left while its window showed"

        def run(*words):
            return subprocess.run(["xdotool", *words], env=env, check=True, capture_output=True, text=True,
                                  timeout=TIMEOUT).stdout

        # Only the program's own window, once shown: one found before it is mapped cannot take
        # the keyboard (windowfocus fails with BadMatch).
        window = run("search", "--sync", "--onlyvisible", "--pid", str(process.pid), "--name",
                     "^Keyvane$").split()[0]
        run("windowfocus", "--sync", window)
        time.sleep(0.5)  # the window's scene takes keys a moment after it is mapped
        if closing == "close":
            close_window(display, int(window))
        else:
            run("key", closing)
        _, err = process.communicate(timeout=TIMEOUT)
        assert process.returncode == 1, (closing, process.returncode, err)
        line = plain(message) if folder_named is None else "%s (%s)" % (plain(message), folder_named)
        assert line in err, err
        verify(group)
        print("refused with %r and left with status 1 on %s" % (message[:60], closing))
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.communicate()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    program = sys.argv[1]
    refuse(program, damaged_records, "Return", ["records.sqlite", "damaged"])
    refuse(program, records_others_may_read, "Escape", ["records.sqlite", "Other users"])
    refuse(program, folder_of_another_user, "close", ["another user"])


if __name__ == "__main__":
    main()
