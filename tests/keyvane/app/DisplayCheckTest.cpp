/*
 * Checks the start-up display test against a table of command lines and environments, and the
 * wording of the refusal it leads to. Each case gives its argument list and a map of environment
 * variables. A lambda turns the map into the name lookup that hasNoDisplay takes, so the real
 * process environment is never read. A second test checks the refusal line's prefix and wording.
 */
#include "keyvane/app/DisplayCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace keyvane::app {
namespace {

// A start is refused for want of a display only when Qt would certainly find none: every
// platform it would try is X11, and no display is named to it. Whatever else could start (the
// offscreen platform of the tests, Wayland, a fallback list) is left to Qt.
TEST(DisplayCheckTest, OnlyX11WithNoDisplayNamedHasNoDisplay) {
    using Environment = std::map<std::string, std::string>;
    // Each row names its reason in why, so that SCOPED_TRACE shows which combination failed among
    // the many that differ only by one argument or variable.
    const struct {
        const char* why;
        std::vector<std::string> arguments;
        Environment environment;
        bool noDisplay;
    } cases[] = {
        {"nothing named: Qt's X11", {"keyvane"}, {}, true},
        {"an empty DISPLAY", {"keyvane"}, {{"DISPLAY", ""}}, true},
        {"an empty platform variable is no platform", {"keyvane"}, {{"QT_QPA_PLATFORM", ""}}, true},
        {"X11 named", {"keyvane"}, {{"QT_QPA_PLATFORM", "xcb"}}, true},
        {"X11 named with options", {"keyvane", "-platform", "xcb:nograb"}, {}, true},
        {"X11 twice", {"keyvane"}, {{"QT_QPA_PLATFORM", "xcb;xcb"}}, true},
        {"the test mode is no display", {"keyvane", "UI-Testing"}, {}, true},
        {"a session named offscreen is no platform", {"keyvane", "-session", "offscreen"}, {}, true},
        {"the command line's platform wins", {"keyvane", "-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"the last platform wins", {"keyvane", "-platform", "offscreen", "--platform", "xcb"}, {}, true},
        {"a platform option without its value", {"keyvane", "-platform"}, {}, true},
        {"a display named to Qt's X11 plugin", {"keyvane", "-display", ":0"}, {}, false},
        {"a display named with two dashes", {"keyvane", "--display", ":0"}, {}, false},
        {"DISPLAY", {"keyvane"}, {{"DISPLAY", ":0"}}, false},
        {"DISPLAY with X11 named", {"keyvane", "-platform", "xcb"}, {{"DISPLAY", ":0"}}, false},
        {"offscreen in the environment", {"keyvane"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {"offscreen on the command line", {"keyvane", "-platform", "offscreen", "UI-Testing"}, {}, false},
        {"offscreen with two dashes", {"keyvane", "--platform", "offscreen"}, {}, false},
        {"the command line's offscreen wins", {"keyvane", "-platform", "offscreen"}, {{"QT_QPA_PLATFORM", "xcb"}}, false},
        {"a fallback that needs no display", {"keyvane"}, {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, false},
        {"minimal", {"keyvane"}, {{"QT_QPA_PLATFORM", "minimal"}}, false},
        {"Wayland, which has a default socket", {"keyvane", "-platform", "wayland"}, {}, false},
        {"a Wayland display", {"keyvane"}, {{"WAYLAND_DISPLAY", "wayland-1"}}, false},
        {"a Wayland session", {"keyvane"}, {{"XDG_SESSION_TYPE", "wayland"}}, false},
        {"an X11 session", {"keyvane"}, {{"XDG_SESSION_TYPE", "x11"}}, true},
    };
    // A fresh Environment per case keeps one row's variables from reaching another, as the real
    // environment would.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The lookup answers nullptr for a name the row does not set, and the stored text
        // otherwise. This lets rows tell an unset variable apart from one set to an empty value,
        // as the empty DISPLAY and empty QT_QPA_PLATFORM rows do.
        const auto lookup = [&c](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        // The arguments hold the program name first, as argv does, so options such as -platform
        // are read from the second entry on.
        EXPECT_EQ(hasNoDisplay(c.arguments, lookup), c.noDisplay);
    }
}

// The line reads as the other refusals at start, from the localised table.
TEST(DisplayCheckTest, TheRefusalSaysThatNoDisplayIsFound) {
    const auto line = noDisplayRefusal();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Keyvane cannot start: "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("no display"))) << line.toStdString();
    // A line still holding a StartupRefusal_ key name means its text was not found in the
    // localised table.
    EXPECT_FALSE(line.contains(QStringLiteral("StartupRefusal_"))) << line.toStdString();
}

} // namespace
} // namespace keyvane::app
