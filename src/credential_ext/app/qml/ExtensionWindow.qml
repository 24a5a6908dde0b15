import QtQuick
import QtQuick.Window
import Keyvane.Views
import Keyvane.Style
import Keyvane.Extension

// The one window of a request: the registration view or the passkey choice, at the size of
// its kind (larger while the login sheet needs more room), also under a window manager.
// Closing it cancels the request.
Window {
    id: window
    required property var host
    required property int frameWidth
    required property int frameHeight
    title: Texts.text("AppName")
    // A request that names its passkey shows the window only once it has something to show.
    visible: window.host.windowWanted
    color: Theme.background

    WindowFit {
        window: window
        contentWidth: Math.max(window.frameWidth, loader.implicitWidth)
        contentHeight: Math.max(window.frameHeight, loader.implicitHeight)
    }

    onClosing: window.host.cancelByUser()

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        // The view of the request's kind, with its model.
        Component.onCompleted: setSource(window.host.registration
                                             ? "qrc:/qt/qml/Keyvane/Extension/MacRegistrationView.qml"
                                             : "qrc:/qt/qml/Keyvane/Extension/MacAuthView.qml",
                                         { model: window.host.rootModel })
    }
}
