import QtQuick
import Keyvane.Views
import Keyvane.Style
import QtQuick.Layouts

// What the work of a verified login waits for on the token, under the unlock pane's input,
// while it waits: busy dots and the view model's sentence.
ColumnLayout {
    id: note
    required property LoginSheetModel sheet
    objectName: "loginWaitNote"
    visible: note.sheet.waiting
    spacing: Spacing.s
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    BusyDots {
        Layout.alignment: Qt.AlignHCenter
    }
    PlainLabel {
        id: label
        objectName: "loginWaitText"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 256
        Layout.maximumWidth: 256
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: note.sheet.waitText
        color: Theme.secondaryText
    }
}
