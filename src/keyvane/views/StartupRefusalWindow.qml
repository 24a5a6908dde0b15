import QtQuick
import QtQuick.Window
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
    width: view.implicitWidth
    height: view.implicitHeight
    visible: true
    color: Theme.background
    onClosing: refusal.close()
    Component.onCompleted: { requestActivate(); view.forceActiveFocus(); }

    StartupRefusalView {
        id: view
        anchors.fill: parent
        model: window.refusal
    }
}
