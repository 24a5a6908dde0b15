#!/usr/bin/python3
"""The real keyvane-credential-ext as a browser bridge would run it: one process per request,
its window on a private X server driven by a user's keystrokes (xdotool), on a virtual token in
a temporary folder, its answers checked by python-fido2's server.

Every way out is checked for its exit status and for exactly one answer on standard output.

Usage: extension_end_to_end.py PROGRAM MAKE_DEMO_TOKEN MODULE SLOW_EXIT_PRELOAD EXIT_ON_THREAD_PRELOAD
"""
import base64
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from fido2.client import ClientData
from fido2.ctap2 import AttestationObject, AuthenticatorData
from fido2.server import Fido2Server
from fido2.webauthn import PublicKeyCredentialRpEntity, PublicKeyCredentialUserEntity

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from other_user import folder_of_another_user  # noqa: E402
from waiting import wait_for  # noqa: E402
from x_display import close_window, start_xvfb  # noqa: E402

RP_ID = "example.com"
ORIGIN = "https://example.com"
PIN = "12345678"
ANSWER_TIMEOUT = 60
ANSWER_PATIENCE = 10  # how long the answer waits for a full output to take more of it


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unb64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def only_answer(status, out, err, expected_status=0):
    """The one answer of a run that has ended: its exit status is the one expected and its
    standard output holds exactly one line, that answer."""
    if status != expected_status:
        raise SystemExit("the program exited with %r, not %d: %s" % (status, expected_status, err))
    lines = out.splitlines()
    if len(lines) != 1:
        raise SystemExit("expected one answer line, got %r (stderr %s)" % (out, err))
    return json.loads(lines[0])


class Session:
    """A temporary group folder, a demo token and an X server of their own."""

    def __init__(self, program, make_demo_token, module):
        self.program = program
        self.work = tempfile.mkdtemp(prefix="keyvane-ext-e2e-")
        group = os.path.join(self.work, "group")
        os.mkdir(group, 0o700)
        lines = subprocess.run([make_demo_token, "--module", module, os.path.join(self.work, "token")],
                               check=True, capture_output=True, text=True).stdout.split()
        self.env = dict(os.environ)
        self.env.update(line.split("=", 1) for line in lines)
        self.env.update(KEYVANE_GROUP_DIR=group, XDG_RUNTIME_DIR=self.work, QT_QPA_PLATFORM="xcb",
                        QT_QUICK_BACKEND="software", QT_ACCESSIBILITY="0", LC_ALL="C.UTF-8")
        self.env.pop("WAYLAND_DISPLAY", None)
        # The extension answers only once the main program has turned it on.
        with open(os.path.join(group, "credential-identities.json"), "w") as identities:
            json.dump({"format": 1, "extensionEnabled": True, "identities": []}, identities)
        os.chmod(os.path.join(group, "credential-identities.json"), 0o600)
        self.xvfb, self.env["DISPLAY"] = start_xvfb()

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, request):
        process = subprocess.Popen([self.program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=self.env, text=True)
        process.stdin.write(json.dumps(request))
        process.stdin.close()
        process.stdin = None  # sent in full: communicate() only reads from here on
        return process

    def xdotool(self, *words):
        return subprocess.run(["xdotool", *words], env=self.env, check=True, capture_output=True, text=True,
                              timeout=ANSWER_TIMEOUT).stdout

    def window(self, process):
        """The window of the request that `process` runs, given the keyboard (bare Xvfb has no
        window manager). Only a window of this process, once shown: an earlier request's window
        may outlive its process a moment, and a window found before it is mapped cannot take
        the keyboard (BadMatch)."""
        # A search that meets a window being destroyed (an earlier request's process just ended)
        # fails with BadWindow: search again until the new window is found.
        deadline = time.monotonic() + ANSWER_TIMEOUT
        while True:
            try:
                window = self.xdotool("search", "--sync", "--onlyvisible", "--pid", str(process.pid),
                                      "--name", "^Keyvane$").split()[0]
                break
            except subprocess.CalledProcessError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        self.xdotool("windowfocus", "--sync", window)
        return window

    def keys(self, *keys):
        for key in keys:
            self.xdotool("key", "--delay", "60", key)
            time.sleep(0.3)  # a user's pace: each key reaches the view after the previous one

    def type(self, text):
        self.xdotool("type", "--delay", "60", text)

    def pin_until_answered(self, process):
        """Types the PIN and Return once the PIN pane is up. The pane opens a second or so after
        the sheet (token events are gathered for a second), later on a busy machine: keys typed
        before it are lost, so the PIN is typed again until the answer comes. A second entry
        while a login is in flight is refused by the sheet and a right PIN ends the request; a
        pane that opens halfway through the digits costs one of the token's ten retries."""
        for _ in range(12):
            time.sleep(1.5)
            self.type(PIN)
            self.keys("Return")
            try:
                return self.answer(process, timeout=3.5)
            except subprocess.TimeoutExpired:
                continue
        return self.answer(process)

    def answer(self, process, timeout=ANSWER_TIMEOUT, status=0):
        out, err = process.communicate(timeout=timeout)
        return only_answer(process.returncode, out, err, status)


def register(session, server):
    user = PublicKeyCredentialUserEntity(b"user-handle-0001", "alice")
    _, state = server.register_begin(user, user_verification="required")
    client_data = ClientData.build(type="webauthn.create", challenge=state["challenge"], origin=ORIGIN)
    process = session.start({"request": "registration", "relyingPartyId": RP_ID, "userName": "alice",
                             "userHandle": b64url(user.id), "clientDataHash": b64url(client_data.hash)})
    session.window(process)
    session.keys("Return")  # Continue: the login sheet opens; the one token opens its PIN pane
    answer = session.pin_until_answered(process)
    assert answer["result"] == "registration", answer
    assert answer["relyingParty"] == RP_ID, answer
    assert unb64url(answer["clientDataHash"]) == client_data.hash
    attestation = AttestationObject(unb64url(answer["attestationObject"]))
    auth_data = server.register_complete(state, client_data, attestation)
    credential = auth_data.credential_data
    assert credential.credential_id == unb64url(answer["credentialId"])
    return credential, user


def sign_in(session, server, credential, user):
    _, state = server.authenticate_begin([credential], user_verification="required")
    client_data = ClientData.build(type="webauthn.get", challenge=state["challenge"], origin=ORIGIN)
    process = session.start({"request": "credentialList", "serviceIdentifiers": [ORIGIN], "relyingPartyId": RP_ID,
                             "clientDataHash": b64url(client_data.hash),
                             "allowedCredentials": [b64url(credential.credential_id)]})
    session.window(process)
    time.sleep(2.0)          # the stored passkeys are read from the records when the view shows
    session.keys("Return")   # the one passkey offered is the current choice
    answer = session.pin_until_answered(process)  # the sheet waits for the passkey's token
    assert answer["result"] == "assertion", answer
    assert unb64url(answer["credentialId"]) == credential.credential_id
    assert unb64url(answer["userHandle"]) == user.id
    server.authenticate_complete(state, [credential], unb64url(answer["credentialId"]), client_data,
                                 AuthenticatorData(unb64url(answer["authenticatorData"])),
                                 unb64url(answer["signature"]))


def sign_in_with_named_passkey(session, server, credential, user):
    """The system names the passkey (its relying party and user handle): the login sheet opens
    with the window, no choice to make."""
    _, state = server.authenticate_begin([credential], user_verification="required")
    client_data = ClientData.build(type="webauthn.get", challenge=state["challenge"], origin=ORIGIN)
    process = session.start({"request": "onePasskey", "serviceIdentifier": ORIGIN, "relyingPartyId": RP_ID,
                             "userHandle": b64url(user.id), "clientDataHash": b64url(client_data.hash)})
    session.window(process)
    answer = session.pin_until_answered(process)  # the sheet waits for the passkey's token
    assert answer["result"] == "assertion", answer
    server.authenticate_complete(state, [credential], unb64url(answer["credentialId"]), client_data,
                                 AuthenticatorData(unb64url(answer["authenticatorData"])),
                                 unb64url(answer["signature"]))


def nothing_offered_to_another_site(session):
    """The choice for another relying party is empty: Down chooses nothing (a chosen passkey
    would open the login sheet, where Escape only closes the sheet), Escape cancels. (The
    keyboard rests on the refresh button, which Return would press.)"""
    process = session.start({"request": "credentialList", "serviceIdentifiers": ["https://other.example"],
                             "relyingPartyId": "other.example", "clientDataHash": b64url(bytes(32)),
                             "allowedCredentials": []})
    session.window(process)
    time.sleep(1.0)
    session.keys("Down", "Escape")
    answer = session.answer(process)
    assert answer == {"result": "cancelled", "code": 1}, answer


def closed_window_and_signal_cancel(session):
    request = {"request": "registration", "relyingPartyId": RP_ID, "userName": "bob",
               "userHandle": b64url(b"user-handle-0002"), "clientDataHash": b64url(bytes(32))}
    process = session.start(request)
    window = session.window(process)
    close_window(session.env["DISPLAY"], int(window))
    answer = session.answer(process)
    assert answer == {"result": "cancelled", "code": 1}, answer

    process = session.start(request)
    session.window(process)
    process.send_signal(signal.SIGTERM)
    answer = session.answer(process)
    assert answer == {"result": "cancelled", "code": 1}, answer


def bad_request_touches_nothing(session):
    group = session.env["KEYVANE_GROUP_DIR"]
    before = sorted(os.listdir(group))
    process = session.start({"request": "registration", "relyingPartyId": RP_ID})
    answer = session.answer(process)
    assert answer == {"result": "cancelled", "code": 0}, answer
    assert sorted(os.listdir(group)) == before

    # A relying party that draws like "example.com" but is not that domain name: refused at
    # once, where a window would have waited for the user.
    process = session.start({"request": "registration", "relyingPartyId": "exa\u034fmple.com", "userName": "alice",
                             "userHandle": b64url(b"user-handle-0001"), "clientDataHash": b64url(bytes(32))})
    answer = session.answer(process)
    assert answer == {"result": "cancelled", "code": 0}, answer
    assert sorted(os.listdir(group)) == before

    # A caller gone before the answer (its end of the pipe closed): the answer is lost, which
    # standard error says and the exit status 1 tells, rather than the program dying of the
    # broken pipe without a word (SIGPIPE) or exiting 0 as if answered.
    read, write = os.pipe()
    os.close(read)
    try:
        done = subprocess.run([session.program], input=json.dumps({"request": "registration"}), stdout=write,
                              stderr=subprocess.PIPE, env=session.env, text=True, timeout=ANSWER_TIMEOUT)
    finally:
        os.close(write)
    assert done.returncode == 1, (done.returncode, done.stderr)
    assert "the answer could not be written whole" in done.stderr, done.stderr


def full_pipe(blocking):
    """A pipe filled until it takes no more, its write end then left in the mode that a caller
    may hand it over in: (read end, write end, bytes in it)."""
    read, write = os.pipe()
    os.set_blocking(write, False)
    filler = 0
    try:
        while True:
            filler += os.write(write, b"f" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(write, blocking)
    return read, write, filler


def a_full_output_is_waited_for(session):
    """A caller may hand over a non-blocking pipe and read it only later: with the pipe full, the
    answer waits for room and comes whole after what was in it, status 0."""
    read, write, filler = full_pipe(blocking=False)
    try:
        process = subprocess.Popen([session.program], stdin=subprocess.PIPE, stdout=write, stderr=subprocess.PIPE,
                                   env=session.env, text=True)
        process.stdin.write(silent_request())
        process.stdin.close()
        process.stdin = None
        time.sleep(1.0)  # the caller reads late: the program has found its output full by now
        os.close(write)
        write = None
        received = b""
        while True:
            chunk = os.read(read, 65536)
            if not chunk:
                break
            received += chunk
        _, err = process.communicate(timeout=ANSWER_TIMEOUT)
    finally:
        if write is not None:
            os.close(write)
        os.close(read)
    assert received[:filler] == b"f" * filler, "the pipe's content before the answer changed"
    answer = only_answer(process.returncode, received[filler:].decode(), err)
    assert answer == {"result": "cancelled", "code": 100}, answer


def catches(pid, number):
    """Whether the process has its own handler for signal NUMBER (from then on the signal no
    longer ends it outright)."""
    with open("/proc/%d/status" % pid) as status:
        mask = next(int(line.split()[1], 16) for line in status if line.startswith("SigCgt:"))
    return mask & (1 << (number - 1)) != 0


def a_full_blocking_output_is_given_up(session):
    """A caller may hand over a blocking pipe that is full and never read. The answer waits for
    room in poll, never blocked in write(): after the 10 s patience the program gives up, says so
    and exits 1; a SIGTERM or SIGINT while it waits ends it at once, also with status 1. Nothing
    of the answer goes into the pipe. The three run side by side."""
    runs = []
    try:
        for number in [None, signal.SIGTERM, signal.SIGINT]:
            read, write, filler = full_pipe(blocking=True)
            process = subprocess.Popen([session.program], stdin=subprocess.PIPE, stdout=write, stderr=subprocess.PIPE,
                                       env=session.env, text=True)
            runs.append((number, process, time.monotonic(), read, write, filler))
            process.stdin.write(silent_request())
            process.stdin.close()
            process.stdin = None
        for number, process, _, _, _, _ in runs:
            if number is None:
                continue
            assert wait_for(lambda: catches(process.pid, number), ANSWER_TIMEOUT), "signal %d not handled" % number
            time.sleep(1.0)  # the answer has met the full pipe by now
            signalled = time.monotonic()
            process.send_signal(number)
            try:
                _, err = process.communicate(timeout=5)
            except subprocess.TimeoutExpired:
                raise SystemExit("signal %d did not end the program waiting on a full blocking pipe" % number)
            assert process.returncode == 1, (number, process.returncode, err)
            print("signal %d ended the wait in %.2f s" % (number, time.monotonic() - signalled))
        _, process, started, _, _, _ = runs[0]
        try:
            _, err = process.communicate(timeout=ANSWER_PATIENCE + 20)
        except subprocess.TimeoutExpired:
            raise SystemExit("the answer waited on a full blocking pipe for good")
        took = time.monotonic() - started
        assert process.returncode == 1, (process.returncode, err)
        assert "the answer could not be written whole" in err, err
        assert ANSWER_PATIENCE <= took <= ANSWER_PATIENCE + 15, "gave up after %.1f s" % took
        for _, _, _, read, write, filler in runs:
            os.set_blocking(read, False)
            received = 0
            try:
                while True:
                    chunk = os.read(read, 65536)
                    received += len(chunk)
                    if not chunk:
                        break
            except BlockingIOError:
                pass
            assert received == filler, "%d bytes of an answer went into the full pipe" % (received - filler)
    finally:
        for _, process, _, read, write, _ in runs:
            process.kill()
            process.wait()
            os.close(read)
            os.close(write)


def descriptor_target(pid, descriptor):
    try:
        return os.readlink("/proc/%d/fd/%d" % (pid, descriptor))
    except OSError as error:
        return str(error)


def closed_standard_descriptors_take_nothing(session):
    """A caller that closed standard output or error (`>&-`): the program finds /dev/null there,
    so its X connection cannot take that number and receive the answer or the log. With the
    window up, the descriptor is /dev/null; the request then ends as usual. With standard
    input closed, the request is empty: refused."""
    request = {"request": "registration", "relyingPartyId": RP_ID, "userName": "erin",
               "userHandle": b64url(b"user-handle-0006"), "clientDataHash": b64url(bytes(32))}
    for closed in [1, 2]:
        process = subprocess.Popen([session.program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=session.env, text=True,
                                   preexec_fn=lambda: os.close(closed))
        try:
            process.stdin.write(json.dumps(request))
            process.stdin.close()
            process.stdin = None
            session.window(process)
            assert descriptor_target(process.pid, closed) == "/dev/null", \
                (closed, descriptor_target(process.pid, closed))
            process.send_signal(signal.SIGTERM)
            out, err = process.communicate(timeout=ANSWER_TIMEOUT)
        finally:
            process.kill()
            process.wait()
        assert process.returncode == 0, (closed, process.returncode, err)
        if closed == 2:
            assert only_answer(process.returncode, out, err) == {"result": "cancelled", "code": 1}, out
    done = subprocess.run([session.program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=session.env,
                          text=True, preexec_fn=lambda: os.close(0), timeout=ANSWER_TIMEOUT)
    assert only_answer(done.returncode, done.stdout, done.stderr) == {"result": "cancelled", "code": 0}, done.stdout


def silent_request(relying_party=RP_ID):
    return json.dumps({"request": "withoutUserInteraction", "serviceIdentifier": ORIGIN,
                       "relyingPartyId": relying_party, "userHandle": b64url(b"user-handle-0001"),
                       "clientDataHash": b64url(bytes(32))})


def read_line(process, timeout):
    """One line of the program's standard output, or nothing after timeout seconds."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline() if ready else None


def answered_while_the_pipe_stays_open(session):
    """A bridge writes its request and keeps its end of standard input open for the answer: the
    program answers once the object has arrived, and refuses what follows it in the same input
    (a NUL byte would otherwise have hidden the rest from the parser)."""
    for sent, expected in [(silent_request(), {"result": "cancelled", "code": 100}),
                           (silent_request() + "\n", {"result": "cancelled", "code": 100}),
                           (silent_request() + "\0anything", {"result": "cancelled", "code": 0}),
                           (silent_request() + silent_request(), {"result": "cancelled", "code": 0})]:
        process = subprocess.Popen([session.program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=session.env, text=True)
        try:
            process.stdin.write(sent)
            process.stdin.flush()
            line = read_line(process, ANSWER_TIMEOUT)
            assert line is not None, "no answer while the pipe is open, after %r" % sent
            process.wait(timeout=ANSWER_TIMEOUT)
            assert only_answer(process.returncode, line + process.stdout.read(), "", 0) == expected, (sent, line)
        finally:
            process.kill()
            process.stdin.close()
            process.stdout.close()
            process.wait()


def turned_off_writes_nothing(session):
    """While the extension is off the request is answered as a failure and the group folder is
    left as it was: not made when there is none, nothing added when there is one."""
    absent = os.path.join(session.work, "never-made")
    present = os.path.join(session.work, "off")
    os.mkdir(present, 0o700)
    for group in [absent, present]:
        before = sorted(os.listdir(session.work))
        inside = sorted(os.listdir(present))
        done = subprocess.run([session.program], input=silent_request(), capture_output=True, text=True,
                              env=dict(session.env, KEYVANE_GROUP_DIR=group), timeout=ANSWER_TIMEOUT)
        answer = only_answer(done.returncode, done.stdout, done.stderr)
        assert answer == {"result": "cancelled", "code": 0}, (done.stdout, done.stderr)
        assert "not turned on" in done.stderr, done.stderr
        assert sorted(os.listdir(session.work)) == before, group
        assert sorted(os.listdir(present)) == inside, group


def folder_of_another_user_is_said(session):
    """A group folder of another user is not read, so whether the extension is on is unknown:
    the answer is a failure that says whose folder it is, not that the extension is off."""
    done = subprocess.run([session.program], input=silent_request(), capture_output=True, text=True,
                          env=dict(session.env, KEYVANE_GROUP_DIR=folder_of_another_user(session.work)),
                          timeout=ANSWER_TIMEOUT)
    answer = only_answer(done.returncode, done.stdout, done.stderr)
    assert answer == {"result": "cancelled", "code": 0}, (done.stdout, done.stderr)
    assert "owned by another user" in done.stderr and "not turned on" not in done.stderr, done.stderr


def display_gone_with_the_window_open(session, preload=None):
    """The X server ends while the window is open: Qt ends the program with status 1 (exit(1),
    which runs the exit handlers and destroys static objects), and the caller has its answer
    first. With `preload` (SlowExitPreload.cpp) a pool worker holds a lock file all the while,
    and exit would destroy what the worker uses under it: it crashed there, before or after the
    answer, until the answer came first and ended the program before any of that."""
    xvfb, display = start_xvfb()
    try:
        env = dict(session.env, DISPLAY=display)
        program_env = dict(env, LD_PRELOAD=preload) if preload else env
        process = subprocess.Popen([session.program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=program_env, text=True)
        process.stdin.write(json.dumps({"request": "registration", "relyingPartyId": RP_ID, "userName": "dave",
                                        "userHandle": b64url(b"user-handle-0004"),
                                        "clientDataHash": b64url(bytes(32))}))
        process.stdin.close()
        process.stdin = None
        subprocess.run(["xdotool", "search", "--sync", "--name", "^Keyvane$"], env=env, check=True,
                       capture_output=True, timeout=ANSWER_TIMEOUT)
    finally:
        xvfb.terminate()
        xvfb.wait()
    try:
        answer = session.answer(process, status=1)
    finally:
        process.kill()
    assert answer == {"result": "cancelled", "code": 0}, answer


def exit_on_another_thread(session, preloads):
    """A library's own thread calls exit(3) while the window is open and the main thread runs
    on (`preloads`: ExitOnThreadPreload.cpp, which calls it on SIGUSR1, and SlowExitPreload.cpp,
    which makes exit destroy each later static object a while after the last). The answer
    comes before exit destroys anything the main thread uses (it crashed with SIGSEGV and no
    answer), status 1. Three runs: the race was lost in every one."""
    for _ in range(3):
        process = subprocess.Popen([session.program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=dict(session.env, LD_PRELOAD=preloads), text=True)
        try:
            process.stdin.write(json.dumps({"request": "registration", "relyingPartyId": RP_ID, "userName": "dave",
                                            "userHandle": b64url(b"user-handle-0004"),
                                            "clientDataHash": b64url(bytes(32))}))
            process.stdin.close()
            process.stdin = None
            session.window(process)
            process.send_signal(signal.SIGUSR1)
            answer = session.answer(process, status=1)
        finally:
            process.kill()
            process.wait()
        assert answer == {"result": "cancelled", "code": 0}, answer


def processor_seconds(pid):
    """The processor time that a process has used so far, all its threads, user and system."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def first_frame(session, user_name):
    """The processor time that the program has used by its window's first frame, as Qt's scene
    graph reports it, for a registration of this user name; the request is then cancelled as a
    user would. Processor time rather than time on the clock: a loaded machine stretches the
    latter by as much as the work, and the name's cost would drown in it."""
    env = dict(session.env, QT_LOGGING_RULES="qt.scenegraph.time.renderloop.debug=true")
    request = json.dumps({"request": "registration", "relyingPartyId": RP_ID, "userName": user_name,
                          "userHandle": b64url(b"user-handle-0005"), "clientDataHash": b64url(bytes(32))},
                         ensure_ascii=False).encode()
    process = subprocess.Popen([session.program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env)
    try:
        process.stdin.write(request)
        process.stdin.close()
        process.stdin = None
        drawn = None
        while drawn is None:
            ready, _, _ = select.select([process.stderr], [], [], ANSWER_TIMEOUT)
            line = process.stderr.readline() if ready else b""
            if not line:
                raise SystemExit("no frame within %d s" % ANSWER_TIMEOUT)
            if b"Frame rendered" in line:
                drawn = processor_seconds(process.pid)
        process.send_signal(signal.SIGTERM)
        out, _ = process.communicate(timeout=ANSWER_TIMEOUT)
        assert only_answer(process.returncode, out.decode(), "") == {"result": "cancelled", "code": 1}, out
        return drawn
    finally:
        process.kill()
        process.wait()


def a_megabyte_name_shows_at_once(session):
    """A site's user name of a megabyte (one letter and 500,000 combining marks) is cut as the
    request is read: the window draws its first frame within a second of work, where laying out
    the whole name froze it for about 11 s. Counted against a short name's first frame, the best
    of three starts each."""
    long_name = "a" + "\u0301" * 500000
    assert len(long_name.encode()) > 1000000
    short = min(first_frame(session, "alice") for _ in range(3))
    long = min(first_frame(session, long_name) for _ in range(3))
    print("first frame after: short name %.3f s, 1 MB name %.3f s of processor time" % (short, long))
    assert long <= short + 1.0, "the 1 MB name's first frame came %.2f s after the short name's" % (long - short)


def no_display_is_answered_as_a_failure(session):
    """Without a display to show the window on, Qt ends the program as a fatal error: the caller
    gets its one answer, and the program exits 0 as after any answer written, not with Qt's
    abort."""
    env = dict(session.env, QT_QPA_PLATFORM="xcb")
    env.pop("DISPLAY", None)
    request = {"request": "registration", "relyingPartyId": RP_ID, "userName": "carol",
               "userHandle": b64url(b"user-handle-0003"), "clientDataHash": b64url(bytes(32))}
    done = subprocess.run([session.program], input=json.dumps(request), capture_output=True, env=env, text=True,
                          timeout=ANSWER_TIMEOUT)
    answer = only_answer(done.returncode, done.stdout, done.stderr)
    assert answer == {"result": "cancelled", "code": 0}, (done.stdout, done.stderr)


def main():
    session = Session(*sys.argv[1:4])
    slow_exit_preload, exit_on_thread_preload = sys.argv[4:6]
    try:
        server = Fido2Server(PublicKeyCredentialRpEntity(RP_ID, "Example"))
        bad_request_touches_nothing(session)
        a_full_output_is_waited_for(session)
        a_full_blocking_output_is_given_up(session)
        closed_standard_descriptors_take_nothing(session)
        no_display_is_answered_as_a_failure(session)
        answered_while_the_pipe_stays_open(session)
        turned_off_writes_nothing(session)
        folder_of_another_user_is_said(session)
        display_gone_with_the_window_open(session)
        display_gone_with_the_window_open(session, preload=slow_exit_preload)
        exit_on_another_thread(session, exit_on_thread_preload + ":" + slow_exit_preload)
        a_megabyte_name_shows_at_once(session)
        credential, user = register(session, server)
        sign_in(session, server, credential, user)
        sign_in_with_named_passkey(session, server, credential, user)
        nothing_offered_to_another_site(session)
        closed_window_and_signal_cancel(session)
    finally:
        session.close()
    print("keyvane-credential-ext registered and signed in twice by keyboard; python-fido2 accepted all three")


if __name__ == "__main__":
    main()
