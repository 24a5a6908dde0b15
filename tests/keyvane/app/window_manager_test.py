#!/usr/bin/python3
"""The real keyvane under a window manager (openbox, on a private X server): each sheet and
layer that the main window shows, as the program's user-interface test mode plays it, and the
small window of a start refused on its folder, show whole at the size the window opens with and
at the smallest size the window manager lets the user make it. Whole: every text, picture and
fill that the program's probe reports lies inside the window's size on the X server, as far as
its clipping ancestors let it draw, and inside the sheet that holds it.

Usage: window_manager_test.py PROGRAM
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from waiting import wait_for  # noqa: E402
from window_manager import ManagedDisplay  # noqa: E402

TIMEOUT = 60
SHEETS = ("loginSheet", "settingsSheet", "aboutSheet")



def scenario(name):
    """A start in the user-interface test mode, playing a scenario: its arguments and variables."""
    return lambda work: (["UI-Testing"], {"UI_TEST_CASE": name})


def refused_folder(work):
    """A start on a group folder whose records are no database, deep enough that the sentence
    and the folder's path take several lines."""
    group = os.path.join(work, "a-folder-with-a-rather-long-name", "and-another-one-inside-it", "group")
    os.makedirs(group, 0o700)
    with open(os.path.join(group, "records.sqlite"), "w") as records:
        records.write("this is no database")
    os.chmod(os.path.join(group, "records.sqlite"), 0o600)
    return [], {"KEYVANE_GROUP_DIR": group, "KEYVANE_TPM_TCTI": "none"}


# What runs, the item that shows once it is up, and the items clicked in turn to get there.
CASES = [
    (scenario("mac-login-waiting-for-any"), "noTokenPane", []),
    (scenario("mac-login-waiting-for-specific"), "otherTokenNotice", []),
    (scenario("mac-login-tokens-list"), "tokenRow_1152279503", []),
    (scenario("mac-login-enter-pin"), "pinPane", []),
    (scenario("mac-login-enter-master-password"), "masterPasswordPane", []),
    (scenario("mac-master-password-view-input"), "settingsSheet", []),
    (scenario("mac-master-password-view-enabled"), "enabledBody", []),
    (scenario("mac-master-password-view-disabled"), "settingsSheet", []),
    (scenario("mac-onboarding-extension"), "onboardingStep", []),
    (scenario("mac-onboarding-attention"), "onboardingStep", []),
    (scenario("mac-onboarding-master-password"), "onboardingStep", []),
    (scenario("mac-onboarding-biometry"), "onboardingStep", []),
    (scenario("mac-onboarding-completed"), "onboardingStep", []),
    (scenario("mac-about-view"), "aboutSheet", ["menuButton", "aboutButton"]),
    (scenario("tokens-list"), "token_info", ["token_card_880055535"]),
    (refused_folder, "startupRefusalFolder", []),
]


def inside(inner, outer):
    return (inner["x"] >= outer["x"] - 0.5 and inner["y"] >= outer["y"] - 0.5 and
            inner["x"] + inner["width"] <= outer["x"] + outer["width"] + 0.5 and
            inner["y"] + inner["height"] <= outer["y"] + outer["height"] + 0.5)


def drawn(item):
    """The part of an item that draws, as far as its clipping ancestors let it: None when none."""
    if not (item["visible"] and item["opacity"] > 0 and item["draws"]):
        return None
    place = {key: item[key] for key in ("x", "y", "width", "height")}
    clip = item.get("clip")
    if clip is not None:
        left, top = max(place["x"], clip["x"]), max(place["y"], clip["y"])
        right = min(place["x"] + place["width"], clip["x"] + clip["width"])
        bottom = min(place["y"] + place["height"], clip["y"] + clip["height"])
        place = {"x": left, "y": top, "width": right - left, "height": bottom - top}
    return place if place["width"] > 0 and place["height"] > 0 else None


def cuts(tree, width, height):
    """What the window or a sheet cuts, by objectName (or type) and the item's path."""
    window = {"x": 0, "y": 0, "width": width, "height": height}
    sheets = {item["objectName"]: item for item in tree["items"]
              if item["objectName"] in SHEETS and item["visible"]}
    found = []
    for item in tree["items"]:
        part = drawn(item)
        if part is None:
            continue
        name = "/".join(item["path"] + [item["objectName"] or item["type"]])
        if not inside(part, window):
            found.append("%s outside the window of %dx%d: %r" % (name, width, height, part))
        for sheet in set(item["path"]) & set(sheets):
            if not inside(part, sheets[sheet]):
                found.append("%s outside its sheet: %r" % (name, part))
    return found


class Run:
    """keyvane started as `start` says on the managed display, its probe writing into a folder."""

    def __init__(self, program, display, start):
        self.work = tempfile.mkdtemp(prefix="keyvane-window-manager-")
        self.probe = os.path.join(self.work, "probe")
        arguments, variables = start(self.work)
        base = {key: value for key, value in os.environ.items() if not key.startswith(("KEYVANE_", "QT_", "XDG_"))}
        self.env = display.environment(base)
        self.env.update(QT_QUICK_BACKEND="software", QT_ACCESSIBILITY="0", LC_ALL="C.UTF-8", TMPDIR=self.work,
                        XDG_RUNTIME_DIR=self.work, KEYVANE_UI_TEST_PROBE=self.probe, **variables)
        self.process = subprocess.Popen([program, *arguments], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        found = wait_for(self._window, TIMEOUT)
        if not found:
            raise SystemExit("no window (%s)" % self.stop())
        self.window = found

    def _window(self):
        if self.process.poll() is not None:
            raise SystemExit("the program ended: %s" % self.process.stderr.read().decode(errors="replace"))
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                                "--name", "^Keyvane$"], env=self.env, capture_output=True, text=True)
        return found.stdout.split()[0] if found.returncode == 0 and found.stdout.split() else None

    def xdotool(self, *words):
        return subprocess.run(["xdotool", *words], env=self.env, check=True, capture_output=True, text=True,
                              timeout=TIMEOUT).stdout

    def x_size(self):
        """The window's size as the X server has it (the window manager's last word)."""
        values = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell",
                                                                   self.window).split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def tree(self):
        try:
            with open(os.path.join(self.probe, "tree.json")) as tree:
                return json.load(tree)
        except (OSError, ValueError):
            return None

    def settled(self, condition=lambda tree: True):
        """The probe's screen once the window has settled: `condition` holds and the window has
        one size on the X server and in the program, and then still for two more probe frames,
        so that what comes in with an animation is in its place."""
        state = {"first": None}

        def steady():
            tree = self.tree()
            if tree is None or not condition(tree):
                state["first"] = None
                return None
            size = self.x_size()
            if size != (tree["width"], tree["height"]):
                state["first"] = None
                return None
            if state["first"] is None or state["first"][1] != size:
                state["first"] = (tree["frame"], size)
                return None
            return (tree, size) if tree["frame"] >= state["first"][0] + 2 else None

        return wait_for(steady, TIMEOUT, step=0.1)

    def click(self, name):
        tree = self.settled(lambda tree: shown(tree, name))
        if tree is None:
            raise SystemExit("%s never showed" % name)
        item = shown(tree[0], name)
        self.xdotool("mousemove", "--window", self.window, str(int(item["x"] + item["width"] / 2)),
                     str(int(item["y"] + item["height"] / 2)), "click", "1")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        errors = self.process.stderr.read().decode(errors="replace")
        shutil.rmtree(self.work, ignore_errors=True)
        return errors


def shown(tree, name):
    for item in tree["items"]:
        if item["objectName"] == name and item["visible"] and item["opacity"] >= 0.999:
            return item
    return None


def check(program, display, start, pane, clicks):
    """The cuts found in one start, at the window's first size and at its smallest."""
    run = Run(program, display, start)
    case = " ".join(run.env.get("UI_TEST_CASE", "refused folder").split())
    found = []
    try:
        for name in clicks:
            run.click(name)
        for size in ("as it opens", "made as small as it goes"):
            if size != "as it opens":
                run.xdotool("windowsize", run.window, "1", "1")
            screen = run.settled(lambda tree: shown(tree, pane) is not None)
            if screen is None:
                found.append("%s, %s: %s never showed on a settled window" % (case, size, pane))
                continue
            tree, (width, height) = screen
            found += ["%s, %s: %s" % (case, size, cut) for cut in cuts(tree, width, height)]
    finally:
        run.stop()
    return found


def main():
    program = sys.argv[1]
    found = []
    with ManagedDisplay() as display:
        for start, pane, clicks in CASES:
            found += check(program, display, start, pane, clicks)
    if found:
        raise SystemExit("cut under the window manager:\n  " + "\n  ".join(found))
    print("every sheet and layer of the main window, and the refusal window, show whole under the window manager")


if __name__ == "__main__":
    main()
