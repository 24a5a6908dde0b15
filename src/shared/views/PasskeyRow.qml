import QtQuick
import Keyvane.Views
import Keyvane.Style
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One row of a passkey list, in both programs: a token's header (model and serial), a passkey
// (the site's globe, user name and relying party) or the space after a section. The main
// window's list selects passkeys: a selected row is filled with the accent, a row that cannot
// join the selection is dimmed, and the keyboard's place has a focus ring. The extension's
// choice (choosing) takes one passkey: its current row is tinted, and ringed while Return
// takes it (the tint alone hardly stands out from the background); a header keeps a gap above
// it, and a passkey row is a button.
Control {
    id: row
    required property int index
    required property int kind
    required property string tokenModel
    required property string serial
    required property string username
    required property string relyingParty
    required property string keyId
    required property bool selected
    required property bool selectable
    // The keyboard's place.
    property bool current: false
    // The extension's choice rather than the main window's selection.
    property bool choosing: false
    // In the choice: the keys reach the current row (the view's keyboard moves the choice and
    // Return takes it), so it shows the keyboard's ring.
    property bool keysChoose: false
    // A click or the accessibility press: with toggle (Control held) the passkey joins or
    // leaves the selection.
    signal chosen(int index, bool toggle)

    readonly property bool isPasskey: kind === PasskeyListModel.Passkey
    readonly property bool isHeader: kind === PasskeyListModel.Header
    // Drawn on the accent: the texts and the globe take the colour of text on it.
    readonly property bool filled: selected && !choosing
    objectName: isPasskey ? (choosing ? "passkeyRow_" + keyId : "passkey_" + relyingParty + "_" + username)
                          : (isHeader ? "sectionHeader_" + serial : "")
    width: ListView.view ? ListView.view.width : implicitWidth
    // In the choice, a header after another section keeps a gap above it.
    height: isHeader ? 32 + (choosing && index > 0 ? Spacing.m : 0) : (isPasskey ? 60 : 16)
    padding: 0
    leftPadding: choosing ? 0 : Spacing.m
    rightPadding: choosing ? 0 : Spacing.m
    focusPolicy: Qt.NoFocus
    opacity: isPasskey && !selectable && !choosing ? 0.45 : 1
    Accessible.role: isPasskey ? (choosing ? Accessible.Button : Accessible.ListItem) : Accessible.StaticText
    Accessible.name: isPasskey ? username + ", " + relyingParty : (isHeader ? tokenModel + " " + serial : "")
    Accessible.selected: selected
    Accessible.selectable: isPasskey && selectable && !choosing
    Accessible.onPressAction: if (isPasskey) chosen(index, false)
    TapHandler {
        enabled: row.isPasskey
        onTapped: row.chosen(row.index, !row.choosing && (point.modifiers & Qt.ControlModifier) !== 0)
    }

    contentItem: Item {
        RowLayout {
            visible: row.isHeader
            anchors.fill: parent
            spacing: row.choosing ? 6 : Spacing.xs
            PlainLabel {
                Layout.alignment: row.choosing ? Qt.AlignBottom : Qt.AlignVCenter
                Layout.bottomMargin: row.choosing ? Spacing.xs : 0
                text: row.tokenModel
                font.bold: true
                color: Theme.secondaryText
            }
            PlainLabel {
                Layout.alignment: row.choosing ? Qt.AlignBottom : Qt.AlignVCenter
                Layout.bottomMargin: row.choosing ? Spacing.xs : 0
                text: row.serial
                color: Theme.secondaryText
            }
            Item { Layout.fillWidth: true }
        }
        RowLayout {
            visible: row.isPasskey
            anchors.fill: parent
            spacing: Spacing.s
            // The site's globe, white on the selection's accent like the texts beside it.
            Symbol {
                objectName: "passkeyGlobe"
                Layout.preferredWidth: 20
                Layout.preferredHeight: 22
                Layout.leftMargin: row.choosing ? 6 : 0
                source: Symbols.globe
                sourceSize.width: 40
                sourceSize.height: 44
                color: row.filled ? Theme.textOnAccent : Theme.accentText
            }
            ColumnLayout {
                spacing: Spacing.xxs
                Layout.fillWidth: true
                PlainLabel {
                    objectName: row.choosing ? "passkeyUserName" : "username"
                    Layout.fillWidth: true
                    // A site's text draws inside its own box, however many marks it stacks.
                    clip: true
                    text: row.username
                    elide: Text.ElideRight
                    font.bold: true
                    color: row.filled ? Theme.textOnAccent : Theme.primaryText
                }
                // A site's name too long for the row keeps its end, the part of a domain that
                // names the site.
                PlainLabel {
                    objectName: row.choosing ? "passkeyRelyingParty" : "relyingParty"
                    Layout.fillWidth: true
                    clip: true
                    text: row.relyingParty
                    elide: Text.ElideLeft
                    color: row.filled ? Theme.textOnAccent : Theme.secondaryText
                }
            }
        }
    }
    background: Item {
        Rectangle {
            anchors.fill: parent
            // The choice's current row: a rounded tint above the separator.
            anchors.bottomMargin: row.choosing ? 1 : 0
            radius: row.choosing ? Spacing.smallCorner : 0
            color: row.filled ? Theme.accent
                              : (row.choosing && row.current && row.isPasskey
                                 ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14) : "transparent")
        }
        // The separator under a passkey.
        Rectangle {
            visible: row.isPasskey && !row.filled
            anchors.bottom: parent.bottom
            x: row.choosing ? Spacing.xxl : 48
            width: parent.width - x
            height: 1
            color: Theme.separator
            opacity: row.choosing ? 0.9 : 1
        }
        // The keyboard's place: on the selection, inside its fill in the selection's text colour;
        // in the choice, round the tint.
        FocusRing {
            shown: row.current && (row.choosing ? row.isPasskey && row.keysChoose
                                                : row.ListView.view !== null && row.ListView.view.activeFocus)
            overFill: row.filled
            anchors.bottomMargin: row.choosing ? 1 : gap
            cornerRadius: row.choosing ? Spacing.smallCorner : 0
        }
    }
}
