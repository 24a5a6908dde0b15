import QtQuick
import QtQuick.Controls.Basic
import Keyvane.Style

// The tooltip of a control, put inside it: its text in a small card below the control, shown
// a moment after the pointer comes to rest on the control or the keyboard reaches it. What a
// symbol alone cannot say is said here. The card is a popup of our own around a PlainLabel
// (the controls' tooltip would lay its text out as markup), made the first time it is wanted.
Item {
    id: hint
    property string text
    // The control is hovered or has the keyboard.
    property bool wanted: false
    // The card shows (after the pause).
    property bool shown: false
    // The card, once made.
    property Popup bubble: null
    anchors.fill: parent

    function update() {
        if (wanted && text !== "") {
            if (bubble === null) bubble = bubbleComponent.createObject(hint)
            // Without animation (the tests, the screenshots) it shows at once.
            if (Theme.animated) pause.restart(); else shown = true
        } else {
            pause.stop()
            shown = false
        }
    }
    onWantedChanged: update()
    onTextChanged: update()

    Timer {
        id: pause
        interval: 600
        onTriggered: hint.shown = hint.wanted && hint.text !== ""
    }

    Component {
        id: bubbleComponent
        Popup {
            objectName: "toolTip"
            readonly property string text: hint.text
            visible: hint.shown
            closePolicy: Popup.NoAutoClose
            x: (hint.width - width) / 2
            y: hint.height + 4
            padding: 6
            contentItem: PlainLabel {
                text: hint.text
                font.pixelSize: TypeScale.footnote
                color: Theme.primaryText
            }
            background: Rectangle {
                radius: 6
                color: Theme.card
                border.width: 1
                border.color: Theme.separator
            }
        }
    }
}
