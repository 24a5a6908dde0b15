import QtQuick
import QtQuick.Layouts
import Keyvane.Style
import Keyvane.MainWindow

// What a program that cannot start on its folder shows: what is wrong and what to do, the
// folder, and Quit, which has the keyboard. Escape closes it as Quit does.
FocusScope {
    id: root
    required property StartupRefusalModel model
    objectName: "startupRefusalView"
    implicitWidth: 440
    implicitHeight: content.implicitHeight + 2 * Spacing.l
    focus: true
    Keys.onEscapePressed: root.model.close()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Spacing.l
        spacing: Spacing.s
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.model.title

        PlainLabel {
            objectName: "startupRefusalTitle"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: root.model.title
            Accessible.role: Accessible.Heading
            Accessible.name: text
            font.pixelSize: TypeScale.headline
            font.bold: true
        }
        // A path in the sentence breaks after a '/' (the model lays it out as the folder's),
        // and inside a name only when the name alone is wider than the line: after a hyphen of
        // it where one fits (PathLines).
        PlainLabel {
            objectName: "startupRefusalMessage"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: PathLines.fitted(root.model.message, font, content.width)
            Accessible.name: text
        }
        ColumnLayout {
            visible: root.model.folder !== ""
            Layout.fillWidth: true
            Layout.topMargin: Spacing.xs
            spacing: Spacing.xxs
            PlainLabel {
                Layout.fillWidth: true
                text: root.model.folderLabel
                font.pixelSize: TypeScale.footnote
                color: Theme.secondaryText
            }
            // A path from outside: plain text. A long one breaks after a '/' (the model's
            // break opportunities), and inside a name only when the name alone is wider than
            // the line, after a hyphen of it where one fits. Spoken as the path itself.
            PlainLabel {
                objectName: "startupRefusalFolder"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: PathLines.fitted(root.model.shownFolder, font, content.width)
                Accessible.name: root.model.folderLabel + ", " + root.model.folder
            }
        }
        PushButton {
            objectName: "startupRefusalQuitButton"
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: Spacing.xs
            kind: PushButton.Prominent
            capsule: false
            focus: true
            text: root.model.closeLabel
            onClicked: root.model.close()
        }
    }
}
