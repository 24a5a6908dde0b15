#pragma once

// The sizes of the windows, sheets and panes that more than one view draws (or that a program
// sizes a window by before its view exists), in logical pixels, each named once. QML reads
// them through the WindowSizes singleton of Keyvane.Views.
namespace keyvane::views {

struct ViewSize {
    int width;
    int height;
};

namespace window_sizes {

// The main window as it opens, and the smallest it may be made: its sidebar, a list of some
// width beside it and the toolbar's controls, and the largest sheet over it.
inline constexpr ViewSize mainWindow{1000, 620};
inline constexpr ViewSize mainWindowMinimum{900, 548};
// The fingerprint prompt's own window.
inline constexpr ViewSize biometricPrompt{320, 240};
// The login sheet, in the main window and over the extension's registration.
inline constexpr ViewSize loginSheet{416, 395};
// The master-password settings sheet, and the extension's passkey choice.
inline constexpr ViewSize largeSheet{464, 512};
// The extension's registration, while no login sheet covers it.
inline constexpr ViewSize smallSheet{352, 384};
// The main window's About sheet.
inline constexpr ViewSize aboutSheet{416, 464};
// The main window's token sidebar.
inline constexpr int sidebarWidth = 304;
// The column of a view's texts and controls: the two-step password entry, the onboarding's
// steps, the extension's empty and not-found passkey choices.
inline constexpr int contentWidth = 352;

// A sheet shows inside what it covers: the main window holds each of its sheets whole at its
// smallest, and the extension's passkey choice holds the login sheet (the registration grows to
// it instead).
constexpr bool holds(ViewSize outer, ViewSize inner) {
    return outer.width >= inner.width && outer.height >= inner.height;
}
static_assert(holds(mainWindowMinimum, loginSheet) && holds(mainWindowMinimum, largeSheet) &&
              holds(mainWindowMinimum, aboutSheet));
static_assert(holds(largeSheet, loginSheet));

} // namespace window_sizes

} // namespace keyvane::views
