#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace keyvane::app {

// A variable of the environment: its value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Whether the window could have no display at all, decided from the command line (argv, the
// program's path first) and the environment before Qt starts, which aborts a program that
// finds none (status 134, a message about reinstalling the program). The platform is read as
// Qt reads it: the last "-platform NAME" (or "--platform") of the command line, else
// QT_QPA_PLATFORM, each a list of platforms separated by ';' with options after ':'; else Qt's
// own choice, X11 unless DISPLAY is set or a Wayland session is named (WAYLAND_DISPLAY,
// XDG_SESSION_TYPE=wayland). Only X11 counts as needing a display that is certainly missing:
// with every platform named being X11, DISPLAY unset or empty and no "-display NAME". Any other
// platform (offscreen, minimal, eglfs, Wayland, which has a default socket) is left to Qt, so a
// run that could start is never refused.
bool hasNoDisplay(const std::vector<std::string>& arguments, const EnvironmentLookup& environment);

// The line on standard error of a start without a display, from the localised table, as the
// other refusals at start read: "Keyvane cannot start: ...".
QString noDisplayRefusal();

} // namespace keyvane::app
