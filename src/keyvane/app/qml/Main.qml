import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Keyvane.Views
import Keyvane.Style
import Keyvane.MainWindow

// The main window over the models the program's entry gives it.
ApplicationWindow {
    id: window
    required property MainWindowModel mainWindow
    required property WindowLayersModel windowLayers
    required property ConfirmationBridge extensionConfirmation
    // The user-interface test mode: the window is drawn light whatever the desktop's palette.
    required property bool uiTesting
    width: WindowSizes.mainWindowWidth
    height: WindowSizes.mainWindowHeight
    minimumWidth: WindowSizes.mainWindowMinimumWidth
    minimumHeight: WindowSizes.mainWindowMinimumHeight
    visible: true
    title: Texts.text("AppName")
    color: Theme.background
    Component.onCompleted: if (uiTesting) Theme.appearance = Theme.Light

    MacMainView {
        id: mainView
        anchors.fill: parent
        model: window.mainWindow
        layers: window.windowLayers
        enabled: !window.extensionConfirmation.asking
        focus: enabled
    }

    // Turning the extension on: the waiting middleware receives the answer; closing the dialog
    // (Escape) refuses. Made only while it asks.
    Loader {
        anchors.fill: parent
        active: window.extensionConfirmation.asking
        focus: active
        sourceComponent: AlertOverlay {
            objectName: "extensionConfirmation"
            focus: true
            ringed: questionReturn.keysHaveIt()
            shown: true
            title: Texts.text("ExtensionTurnOn_Confirmation_Title")
            message: Texts.text("ExtensionTurnOn_Confirmation_Description")
            buttons: [
                { label: Texts.text("ExtensionTurnOn_Confirmation_AllowButton_Label"), identifier: "allow", isDefault: true },
                { label: Texts.text("Action_Cancel_Label"), identifier: "cancel", isDefault: false }
            ]
            onPressed: index => window.extensionConfirmation.answer(index === 0)
            Keys.onEscapePressed: window.extensionConfirmation.answer(false)
            Keys.onReturnPressed: window.extensionConfirmation.answer(true)
        }
    }
    // Answered, the keyboard goes back, ringed, to the control that asked (the onboarding's
    // button that turns the extension on).
    FocusReturn {
        id: questionReturn
        scope: mainView
        covered: window.extensionConfirmation.asking
    }

    // Ctrl+Q quits, as on every desktop: the window closes as by its close button, wherever
    // the keyboard is and whatever covers the window.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    Shortcut {
        sequence: "Ctrl+R"
        onActivated: window.mainWindow.resetPersistentData()
    }
}
