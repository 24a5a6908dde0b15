#include "QmlWarnings.h"
#include "shared/dependencies/DependencyRegistry.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// The views render offscreen on the software backend: no display, no GPU, no shader effects.
// A test program built with KEYVANE_VIEWS_ON_X_DISPLAY shows them on the X display that its
// runner names instead (tests of what a window manager does to a window), still drawn by the
// software backend. A QML warning while a test runs fails that test.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    keyvane::views::testing::failOnQmlWarnings(
        [](const QString& warning) { ADD_FAILURE() << "QML warning: " << warning.toStdString(); });
#ifdef KEYVANE_VIEWS_ON_X_DISPLAY
    qputenv("QT_QPA_PLATFORM", "xcb");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    qputenv("QT_QUICK_BACKEND", "software");
    keyvane::Dependencies::setContext(keyvane::DependencyContext::test);
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
