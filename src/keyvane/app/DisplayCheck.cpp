/*
 * Decides before Qt starts whether an X11-only run lacks a display. It reads the command line's
 * platform and display options, then the environment. It also builds the localised refusal line
 * shown when the display is missing.
 */
#include "keyvane/app/DisplayCheck.h"

#include "shared/localization/LocalizedStrings.h"

#include <string_view>

namespace keyvane::app {

namespace {

bool isEmpty(const char* value) { return value == nullptr || *value == '\0'; }

// The platforms of a list ("xcb;offscreen", "xcb:option=value"), without their options.
std::vector<std::string_view> platformsOf(std::string_view list) {
    // For "xcb:opt=1;;offscreen" this yields "xcb" and "offscreen": the options after ':' are cut
    // and the empty entry is skipped.
    std::vector<std::string_view> platforms;
    while (!list.empty()) {
        const auto end = list.find(';');
        const auto entry = list.substr(0, end);
        if (const auto name = entry.substr(0, entry.find(':')); !name.empty()) {
            platforms.push_back(name);
        }
        // With no further ';' the rest of the list is consumed and the loop ends.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return platforms;
}

} // namespace

bool hasNoDisplay(const std::vector<std::string>& arguments, const EnvironmentLookup& environment) {
    const char* platformVariable = environment("QT_QPA_PLATFORM");
    std::string platform = isEmpty(platformVariable) ? std::string() : platformVariable;
    bool displayNamed = false;
    // Starts at 1 to skip the program path and stops one short of the end, so an option always has
    // a value to take; a trailing "-platform" with no value is ignored.
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        // Qt takes "--platform" for "-platform", and so does its X11 plugin for "--display".
        std::string_view word = arguments[i];
        // Only a leading "--" on a longer word loses one dash, so "--platform" becomes
        // "-platform", while "--" alone stays as it is.
        if (word.size() > 2 && word.substr(0, 2) == "--") {
            word.remove_prefix(1);
        }
        if (word == "-platform") {
            // A later -platform overrides an earlier one and also QT_QPA_PLATFORM.
            platform = arguments[++i];
        } else if (word == "-display") {
            displayNamed = true;
            ++i;
        }
    }
    auto platforms = platformsOf(platform);
    if (platforms.empty()) {
        // Qt's own choice: X11 where DISPLAY is set, Wayland first in a Wayland session.
        const char* session = environment("XDG_SESSION_TYPE");
        // WAYLAND_DISPLAY counts when it is set at all, even when empty.
        if (environment("WAYLAND_DISPLAY") != nullptr || (session != nullptr && std::string_view(session) == "wayland")) {
            return false;
        }
        platforms.push_back("xcb");
    }
    for (const auto name : platforms) {
        if (name != "xcb") {
            return false;
        }
    }
    // Reached only when every platform is "xcb".
    return isEmpty(environment("DISPLAY")) && !displayNamed;
}

QString noDisplayRefusal() {
    return LocalizedStrings::text("StartupRefusal_Title") + QStringLiteral(": ") +
           LocalizedStrings::text("StartupRefusal_NoDisplay_Description");
}

} // namespace keyvane::app
