import QtQuick
import QtQuick.Layouts
import Keyvane.Style

// An alert over a view, with its buttons in order (each a map: label, identifier, isDefault,
// isDestructive). Return presses the default button and Escape the cancelling one (the
// sheet routes both keys here while it shows). Given the keyboard, the overlay hands it to its
// default button, ringed when the keys had the keyboard where the alert came (its host's
// FocusReturn says); Tab walks the buttons, and Return or Space presses the one that has the
// keyboard, which is drawn as the default: a destructive button runs on Return only when it
// shows so. An alert may show a text to copy under its message (an address the computer
// could not open): selectable as it is, with a button that copies it whole.
Scrim {
    id: overlay
    property bool shown
    property string title
    property string message
    // The text to copy, and the label of the button that copies it.
    property string detail
    property string copyLabel
    property var buttons: []
    // The default button shows its ring as it takes the keyboard.
    property bool ringed: true
    signal pressed(int index)
    // The button drawn as the default: the one with the keyboard, else the default one.
    property int focusedIndex: -1
    readonly property int prominentIndex: focusedIndex >= 0 ? focusedIndex : defaultIndex
    readonly property int defaultIndex: {
        for (let i = 0; i < buttons.length; ++i) {
            if (buttons[i].isDefault) return i;
        }
        return -1;
    }
    objectName: "alert"
    visible: shown
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title
    // Once the alert's buttons are in place: an overlay that stays made between its alerts
    // may take the keyboard before its buttons change.
    function handToDefault() {
        const button = defaultIndex >= 0 ? buttonRepeater.itemAt(defaultIndex) : null;
        if (button !== null && Window.activeFocusItem === overlay)
            button.forceActiveFocus(ringed ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }
    onActiveFocusChanged: {
        if (activeFocus) {
            handToDefault();
            Qt.callLater(handToDefault);
        }
    }
    onDefaultIndexChanged: if (activeFocus) Qt.callLater(handToDefault)

    Rectangle {
        objectName: "alertCard"
        anchors.centerIn: parent
        width: 280
        // Never taller than what it covers: a long message scrolls, and the buttons stay in sight.
        height: Math.min(content.implicitHeight + 2 * Spacing.l, Math.max(0, overlay.height - 2 * Spacing.m))
        radius: Spacing.corner
        color: Theme.card
        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: Spacing.l
            spacing: 10
            PlainLabel {
                objectName: "alertTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: overlay.title
                font.pixelSize: TypeScale.headline
                font.bold: true
            }
            Flickable {
                id: messageArea
                objectName: "alertMessageArea"
                visible: overlay.message !== ""
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: messageLabel.implicitHeight
                contentWidth: width
                contentHeight: messageLabel.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                PlainLabel {
                    id: messageLabel
                    objectName: "alertMessage"
                    width: messageArea.width
                    horizontalAlignment: Text.AlignHCenter
                    // A path breaks after a '/' where one fits, else after a hyphen of a name
                    // wider than the line, rather than leave the card.
                    wrapMode: Text.Wrap
                    text: PathLines.fitted(overlay.message, font, messageArea.width)
                }
            }
            RowLayout {
                visible: overlay.detail !== ""
                Layout.fillWidth: true
                spacing: Spacing.xs
                InputField {
                    id: detailField
                    objectName: "alertDetail"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    text: overlay.detail
                    Accessible.name: overlay.detail
                    // A long address shows its start, where it says what it is (a new text
                    // puts the cursor, and the view, at its end).
                    onTextChanged: cursorPosition = 0
                }
                PushButton {
                    objectName: "alertCopyButton"
                    capsule: false
                    text: overlay.copyLabel
                    onClicked: {
                        detailField.selectAll();
                        detailField.copy();
                    }
                }
            }
            Repeater {
                id: buttonRepeater
                model: overlay.buttons
                PushButton {
                    required property var modelData
                    required property int index
                    // Drawn as the default: the one Return presses.
                    readonly property bool prominent: overlay.prominentIndex === index
                    objectName: "alertButton_" + modelData.identifier
                    Layout.fillWidth: true
                    Layout.topMargin: index === 0 ? 6 : 0
                    text: modelData.label
                    capsule: false
                    kind: prominent ? PushButton.Prominent : PushButton.Plain
                    destructive: modelData.isDestructive === true
                    onClicked: overlay.pressed(index)
                    onActiveFocusChanged: {
                        if (activeFocus) overlay.focusedIndex = index;
                        else if (overlay.focusedIndex === index) overlay.focusedIndex = -1;
                    }
                }
            }
        }
    }
}
