import QtQuick
import QtQuick.Window
import Keyvane.Views
import Keyvane.Style
import Keyvane.MainWindow

// The small window of a program that cannot start on its folder, over StartupRefusalView.
// Return (Quit has the keyboard), Escape, Quit and closing the window all close it; the
// program then leaves.
Window {
    id: window
    required property StartupRefusalModel refusal
    objectName: "startupRefusalWindow"
    title: refusal.windowTitle
    visible: true
    color: Theme.background
    onClosing: refusal.close()
    Component.onCompleted: { requestActivate(); view.forceActiveFocus(); }
    // The size its view asks for, also under a window manager: never smaller than the sentence
    // and the folder it shows.
    WindowFit {
        window: window
        contentWidth: view.implicitWidth
        contentHeight: view.implicitHeight
    }

    StartupRefusalView {
        id: view
        anchors.fill: parent
        model: window.refusal
    }
}
