#!/usr/bin/python3
"""Both programs on a group folder that takes no writes (a read-only mount, which stops root
too), with SQLite's -wal and -shm files beside the records and without them: keyvane refuses to
start with its small window, whose sentence says that the folder takes no writes; the extension
answers a sign-in and a registration `cancelled` 0 before any window, with that reason on
standard error. Nothing in the folder changes. Then with the group folder not made yet under an
XDG_DATA_HOME on a read-only mount: keyvane's sentence names the folder that could not be made
and says "Read-only file system", and the extension says that cause, not that it is not turned
on. The folder is read-only for the programs alone, through run-read-only; a machine that cannot
make such a mount skips the test (status 77).

Usage: read_only_folder_test.py KEYVANE EXTENSION RUN_READ_ONLY
"""
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from startup_refusal_test import refuse  # noqa: E402
from extension_requests import REQUESTS, environment_without_display  # noqa: E402
from group_folder_faults_test import data_home_takes_no_writes  # noqa: E402

TIMEOUT = 60
SKIPPED = 77
# A connection of another program, open while the programs run: SQLite keeps -wal and -shm
# beside the records only while one is.
held = []


def group_folder(work, side_files):
    """A group folder whose records hold five passkeys and whose extension is on."""
    group = os.path.join(work, "group")
    os.mkdir(group, 0o700)
    records = os.path.join(group, "records.sqlite")
    open(records, "w").close()
    os.chmod(records, 0o600)
    connection = sqlite3.connect(records)
    connection.execute("PRAGMA journal_mode=WAL")
    connection.execute("CREATE TABLE PasskeyStorableInfo (id INTEGER PRIMARY KEY, username TEXT)")
    connection.executemany("INSERT INTO PasskeyStorableInfo (username) VALUES (?)",
                           [("user%d" % i,) for i in range(5)])
    connection.commit()
    if side_files:
        held.append(connection)
    else:
        connection.close()
    assert os.path.exists(records + "-shm") == side_files
    identities = os.path.join(group, "credential-identities.json")
    with open(identities, "w") as out:
        json.dump({"format": 1, "extensionEnabled": True, "identities": []}, out)
    os.chmod(identities, 0o600)
    return group


def contents(folder):
    """Each file's name and bytes."""
    result = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as file:
            result[name] = file.read()
    return result


def extension_refuses(extension, run_read_only, side_files):
    work = tempfile.mkdtemp(prefix="keyvane-read-only-")
    try:
        group = group_folder(work, side_files)
        before = contents(group)
        # No display at all: an answer that waited for a window would never come.
        env = environment_without_display(group, work)
        for what, request in REQUESTS.items():
            done = subprocess.run([run_read_only, group, extension], input=json.dumps(request), env=env,
                                  capture_output=True, text=True, timeout=TIMEOUT)
            assert done.returncode == 0, (what, done.returncode, done.stderr)
            assert [json.loads(line) for line in done.stdout.splitlines()] == [{"result": "cancelled", "code": 0}], \
                (what, done.stdout, done.stderr)
            assert "takes no writes" in done.stderr, (what, done.stderr)
            assert "SqliteError" not in done.stderr, (what, done.stderr)
            print("extension, %s, %s: %s" % (what, "with -wal and -shm" if side_files else "records alone",
                                              done.stderr.strip().splitlines()[-1]))
        assert contents(group) == before, "the folder changed"
    finally:
        while held:
            held.pop().close()
        shutil.rmtree(work, ignore_errors=True)


def main():
    keyvane, extension, run_read_only = sys.argv[1:4]
    probe = tempfile.mkdtemp(prefix="keyvane-read-only-probe-")
    try:
        can = subprocess.run([run_read_only, probe, "true"], capture_output=True, text=True, timeout=TIMEOUT)
    finally:
        shutil.rmtree(probe, ignore_errors=True)
    if can.returncode == SKIPPED:
        print("SKIPPED: this machine cannot make a read-only folder: %s" % can.stderr.strip())
        sys.exit(SKIPPED)
    assert can.returncode == 0, can.stderr

    for side_files in (True, False):
        before = {}

        def prepare(work, side_files=side_files):
            group = group_folder(work, side_files)
            before.update(contents(group))
            return group

        def unchanged(group):
            assert contents(group) == before, "the folder changed"

        try:
            refuse(keyvane, prepare, "Return", ["takes no writes"], wrapper=lambda group: [run_read_only, group],
                   verify=unchanged)
        finally:
            while held:
                held.pop().close()
        extension_refuses(extension, run_read_only, side_files)

    print("-- XDG_DATA_HOME on a read-only mount, the group folder not made yet")
    data_home_takes_no_writes(keyvane, extension, 0o700, "Read-only file system",
                              wrapper=lambda data: [run_read_only, data])


if __name__ == "__main__":
    main()
