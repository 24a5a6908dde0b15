import QtQuick
import Keyvane.Views
import Keyvane.Style
import QtQuick.Layouts

// Shown while no token is in sight: that none is connected, or why one may be out of sight (the
// sheet's model says which).
ColumnLayout {
    id: pane
    required property LoginSheetModel sheet
    spacing: Spacing.xs
    PlainLabel {
        objectName: "noTokenTitle"
        Layout.fillWidth: true
        Layout.leftMargin: Spacing.m
        Layout.rightMargin: Spacing.m
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: pane.sheet.noTokenTitle
        font.pixelSize: TypeScale.title
        font.bold: true
        color: Theme.secondaryText
    }
    PlainLabel {
        objectName: "noTokenDescription"
        Layout.fillWidth: true
        Layout.leftMargin: Spacing.m
        Layout.rightMargin: Spacing.m
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: pane.sheet.noTokenDescription
        color: Theme.secondaryText
    }
}
