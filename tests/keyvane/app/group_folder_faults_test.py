#!/usr/bin/python3
"""Both programs on a group folder where something stands that is not the user's own: a FIFO at
records.sqlite (whose open would wait for a writer for ever), another user's records.sqlite-wal
(which SQLite would merge into the records), a folder that other users could write to holding
something of theirs, and, for the extension, an identity file that is a symbolic link. keyvane
refuses to start with its small window, whose sentence names the fault; the extension answers a
sign-in and a registration `cancelled` 0 with the fault on standard error. Neither waits: a run
that does not end in time fails the test. Nothing in the folder changes.

Then on a group folder that cannot be: no variable names one (KEYVANE_GROUP_DIR, XDG_DATA_HOME
and HOME unset), or XDG_DATA_HOME is a folder the user may not write to. keyvane's sentence
says so, naming the folder that could not be made with the system's reason; the extension says
the same cause on standard error, never that it is not turned on.

Usage: group_folder_faults_test.py KEYVANE EXTENSION
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from startup_refusal_test import refuse  # noqa: E402
from extension_requests import REQUESTS, environment_without_display  # noqa: E402

TIMEOUT = 30
ANOTHER_USER = 12345


def private_file(path, content=""):
    with open(path, "w") as out:
        out.write(content)
    os.chmod(path, 0o600)


def group_with(work, plant, folder_mode=0o700):
    """A group folder whose extension is on, with PLANT(group) done in it."""
    group = os.path.join(work, "group")
    os.mkdir(group, 0o700)
    private_file(os.path.join(group, "credential-identities.json"),
                 json.dumps({"format": 1, "extensionEnabled": True, "identities": []}))
    plant(group)
    os.chmod(group, folder_mode)
    return group


def fifo_at_records(group):
    os.mkfifo(os.path.join(group, "records.sqlite"), 0o600)


def log_of_another_user(group):
    private_file(os.path.join(group, "records.sqlite"))
    log = os.path.join(group, "records.sqlite-wal")
    private_file(log)
    os.chown(log, ANOTHER_USER, ANOTHER_USER)


def file_of_another_user(group):
    theirs = os.path.join(group, "preferences.json")
    private_file(theirs, "{}")
    os.chown(theirs, ANOTHER_USER, ANOTHER_USER)


def identities_through_a_link(group):
    identities = os.path.join(group, "credential-identities.json")
    os.rename(identities, os.path.join(group, "elsewhere.json"))
    os.symlink("elsewhere.json", identities)


def state_of(folder):
    """The folder's mode, and each entry's kind, owner, mode and (for a plain file) bytes."""
    entries = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        content = None
        if stat.S_ISREG(info.st_mode):
            with open(path, "rb") as file:
                content = file.read()
        entries[name] = (stat.S_IFMT(info.st_mode), info.st_uid, stat.S_IMODE(info.st_mode), content)
    return stat.S_IMODE(os.lstat(folder).st_mode), entries


def extension_answers(extension, env, words, wrapper=()):
    """The extension answers each request `cancelled` 0 in ENV, run through WRAPPER, with each of
    WORDS on standard error and never that it is not turned on; it does not wait."""
    for what, request in REQUESTS.items():
        try:
            done = subprocess.run([*wrapper, extension], input=json.dumps(request), env=env, capture_output=True,
                                  text=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired as expired:
            raise AssertionError("%s: no answer within %d s: %s" % (what, TIMEOUT, expired.stderr)) from None
        assert done.returncode == 0, (what, done.returncode, done.stderr)
        assert [json.loads(line) for line in done.stdout.splitlines()] == [{"result": "cancelled", "code": 0}], \
            (what, done.stdout, done.stderr)
        for word in words:
            assert word in done.stderr, (what, word, done.stderr)
        assert "not turned on" not in done.stderr, (what, done.stderr)
        print("extension, %s: %s" % (what, done.stderr.strip().splitlines()[-1]))


def extension_refuses(extension, plant, folder_mode, words):
    work = tempfile.mkdtemp(prefix="keyvane-folder-faults-")
    try:
        group = group_with(work, plant, folder_mode)
        before = state_of(group)
        # Offscreen: the records are opened after the window's platform is up.
        env = environment_without_display(group, work, QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software")
        extension_answers(extension, env, words)
        assert state_of(group) == before, "the folder changed"
    finally:
        shutil.rmtree(work, ignore_errors=True)


def keyvane_refuses(keyvane, plant, folder_mode, words):
    before = []

    def prepare(work):
        group = group_with(work, plant, folder_mode)
        before.append(state_of(group))
        return group

    def unchanged(group):
        assert state_of(group) == before[0], "the folder changed"

    refuse(keyvane, prepare, "Return", words, verify=unchanged)


def placed_by(variables, work):
    """The environment of an extension run without a display, its folder placed by VARIABLES
    (None: unset) rather than by KEYVANE_GROUP_DIR."""
    env = environment_without_display(os.path.join(work, "unused"), work)
    del env["KEYVANE_GROUP_DIR"]
    env.update({key: value for key, value in variables.items() if value is not None})
    for key in [key for key, value in variables.items() if value is None]:
        env.pop(key, None)
    return env


def data_home_takes_no_writes(keyvane, extension, mode, reason, wrapper=lambda data: []):
    """The group folder not made yet under an XDG_DATA_HOME of MODE that takes no writes (run
    through WRAPPER(data)): keyvane names the folder it could not make with REASON, the system's;
    the extension says the same; nothing is made."""
    def data_home(work):
        data = os.path.join(work, "data")
        os.mkdir(data, mode)
        return data

    def placed(data):
        return {"KEYVANE_GROUP_DIR": None, "XDG_DATA_HOME": data}, os.path.join(data, "keyvane", "group.Keyvane.shared")

    def unchanged(data):
        assert os.listdir(data) == [], "the folder changed"

    refuse(keyvane, data_home, "Return", ["/keyvane (%s)" % reason, "could not make or open"],
           wrapper=wrapper, verify=unchanged, placed=placed)
    work = tempfile.mkdtemp(prefix="keyvane-folder-faults-")
    try:
        data = data_home(work)
        extension_answers(extension, placed_by(placed(data)[0], work), [data + "/keyvane", "cannot be made", reason],
                          wrapper=wrapper(data))
        unchanged(data)
    finally:
        os.chmod(os.path.join(work, "data"), 0o700)
        shutil.rmtree(work, ignore_errors=True)


def folder_cases(keyvane, extension, root):
    """A group folder that no variable names, and one under an XDG_DATA_HOME the user may not
    write to (root writes there whatever the mode says: left out for root)."""
    print("-- no variable names a folder")
    unplaced = {"KEYVANE_GROUP_DIR": None, "XDG_DATA_HOME": None, "HOME": None}
    refuse(keyvane, lambda work: os.path.join(work, "unused"), "Return",
           ["none of KEYVANE_GROUP_DIR, XDG_DATA_HOME and HOME is set"], placed=lambda group: (unplaced, None))
    work = tempfile.mkdtemp(prefix="keyvane-folder-faults-")
    try:
        extension_answers(extension, placed_by(unplaced, work),
                          ["neither KEYVANE_GROUP_DIR, XDG_DATA_HOME nor HOME is set"])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if root:
        print("root: the case of a folder the user may not write to is left out")
        return
    print("-- XDG_DATA_HOME that the user may not write to")
    data_home_takes_no_writes(keyvane, extension, 0o500, "Permission denied")


def main():
    keyvane, extension = sys.argv[1:3]
    root = os.geteuid() == 0
    cases = [
        # (what is planted, the folder's mode, keyvane's words, the extension's words)
        (fifo_at_records, 0o700, ["records.sqlite", "not a plain file but a pipe"],
         ["records.sqlite", "not a regular file (a FIFO)"]),
        (identities_through_a_link, 0o700, None, ["credential-identities.json", "symbolic link"]),
    ]
    if root:  # only root can give a file away
        cases += [
            (log_of_another_user, 0o700, ["records.sqlite-wal", "another user"],
             ["records.sqlite-wal", "owned by another user"]),
            (file_of_another_user, 0o777, ["Other users could put files", "preferences.json"],
             ["preferences.json", "other users could write to"]),
        ]
    else:
        print("not root: the cases with another user's file are left out")
    for plant, folder_mode, keyvane_words, extension_words in cases:
        print("--", plant.__name__)
        if keyvane_words is not None:
            keyvane_refuses(keyvane, plant, folder_mode, keyvane_words)
        extension_refuses(extension, plant, folder_mode, extension_words)
    folder_cases(keyvane, extension, root)


if __name__ == "__main__":
    main()
