import QtQuick
import Keyvane.Views
import Keyvane.Style
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One token: its picture, model and serial (never its label). 60 pixels high; taller with the
// notice of a serial that another connected token shares, which makes the row one that cannot
// be chosen.
ItemDelegate {
    id: row
    required property string tokenModel
    required property string serial
    required property bool supported
    required property bool sharedSerial
    readonly property bool choosable: supported && !sharedSerial

    implicitHeight: Math.max(60, implicitContentHeight + topPadding + bottomPadding)
    padding: Spacing.m
    focusPolicy: choosable ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: false
    opacity: choosable ? 1 : 0.85
    Accessible.name: tokenModel + " " + serial + (sharedSerial ? " " + sharedNotice.text : "")
    readonly property KeyboardPlace keyboardPlace: KeyboardPlace { target: row }
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    contentItem: RowLayout {
        spacing: 0
        Image {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.rightMargin: Spacing.s
            // The grey picture is drawn as such: the software renderer has no colour effects.
            // Each has a drawing for the dark background, where the light one would vanish.
            source: "images/" + (row.choosable ? Theme.tokenPicture : Theme.unsupportedTokenPicture)
            sourceSize.width: 48
            sourceSize.height: 48
            fillMode: Image.PreserveAspectFit
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Spacing.xxs
            PlainLabel {
                text: row.tokenModel
                font.bold: true
            }
            PlainLabel {
                text: row.serial
                color: Theme.secondaryText
            }
            PlainLabel {
                id: sharedNotice
                objectName: "sharedSerialNotice"
                visible: row.sharedSerial
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: Texts.text("ChooseVarnel_SharedSerial_Notice")
                font.pixelSize: TypeScale.footnote
                color: Theme.secondaryText
            }
        }
    }
    background: Rectangle {
        color: row.down ? Theme.fill : "transparent"
        radius: Spacing.smallCorner
        FocusRing {
            shown: row.keyboardPlace.shown
            cornerRadius: Spacing.smallCorner
        }
        // The list's separator under each row, from where the text starts; a folded row
        // takes its separator with it.
        Rectangle {
            objectName: "tokenRowSeparator"
            x: 52
            width: parent.width - x
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.separator
        }
    }
}
