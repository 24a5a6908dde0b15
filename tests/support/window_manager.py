#!/usr/bin/python3
"""A private X server under a window manager (openbox), for tests of what a window manager does
to a window: it holds the window to the size hints the window gave it, and refuses a size that
falls outside them, where bare Xvfb gives a program whatever size it asks for.

As a program: window_manager.py COMMAND [ARGS...] runs COMMAND on such a display (DISPLAY set,
Qt on its X platform) and exits with its status.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from waiting import wait_for  # noqa: E402
from x_display import start_xvfb  # noqa: E402

# A configuration of our own, so that a user's or the system's never changes a run: new windows
# take the keyboard, one desktop, no pop-ups.
_OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <desktops><number>1</number><popupTime>0</popupTime></desktops>
</openbox_config>
"""

WINDOW_MANAGER_TIMEOUT = 30


class ManagedDisplay:
    """Xvfb with openbox managing its screen, ready once openbox has taken the screen."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="keyvane-window-manager-")
        try:
            self.xvfb, self.display = start_xvfb()
            config = os.path.join(self.folder, "rc.xml")
            with open(config, "w") as out:
                out.write(_OPENBOX_CONFIG)
            # Its home, configuration and cache in the folder: nothing of the user's is read or
            # written, and no session manager is asked.
            environment = dict(os.environ, DISPLAY=self.display, HOME=self.folder,
                               XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                               XDG_CACHE_HOME=os.path.join(self.folder, "cache"),
                               XDG_DATA_HOME=os.path.join(self.folder, "data"))
            environment.pop("SESSION_MANAGER", None)
            self.openbox = subprocess.Popen(["openbox", "--sm-disable", "--config-file", config], env=environment,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if not wait_for(self._taken, WINDOW_MANAGER_TIMEOUT):
                raise SystemExit("openbox did not take the screen of %s within %d s" %
                                 (self.display, WINDOW_MANAGER_TIMEOUT))
        except BaseException:
            self.close()
            raise

    def _taken(self):
        """A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK)
        once it manages the screen; a window mapped before that is never managed."""
        if self.openbox.poll() is not None:
            raise SystemExit("openbox ended at start: %s" % self.openbox.stderr.read().decode(errors="replace"))
        found = subprocess.run(["xprop", "-display", self.display, "-root", "_NET_SUPPORTING_WM_CHECK"],
                               capture_output=True, text=True)
        return found.returncode == 0 and "window id #" in found.stdout

    def environment(self, base=None):
        """The environment of a Qt program shown on this display."""
        environment = dict(os.environ if base is None else base)
        environment.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        environment.pop("WAYLAND_DISPLAY", None)
        return environment

    def close(self):
        for name in ("openbox", "xvfb"):
            process = getattr(self, name, None)
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process is not None and process.stderr is not None:
                process.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def main():
    if len(sys.argv) < 2:
        raise SystemExit("usage: window_manager.py COMMAND [ARGS...]")
    with ManagedDisplay() as display:
        return subprocess.run(sys.argv[1:], env=display.environment()).returncode


if __name__ == "__main__":
    sys.exit(main())
