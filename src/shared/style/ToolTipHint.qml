import QtQuick
import QtQuick.Controls.Basic
import Keyvane.Style

// The tooltip of a control, put inside it: its text in a small card below the control, shown
// a moment after the pointer comes to rest on the control or the keyboard reaches it. What a
// symbol alone cannot say is said here. Pressed, the control opens what it opens (a menu, a
// sheet) and the card would be drawn over it: the card hides then, as it does when the
// keyboard leaves for what opened or the control is covered, and comes back only once the
// pointer and the keyboard have left the control and return. The card is a popup of our own
// around a PlainLabel (the controls' tooltip would lay its text out as markup), made the
// first time it is wanted.
Item {
    id: hint
    property string text
    // The control is hovered or has the keyboard.
    property bool wanted: false
    // The control was pressed, or the keyboard left it, while the card was wanted.
    property bool dismissed: false
    // The card shows (after the pause).
    property bool shown: false
    // The card, once made.
    property Popup bubble: null
    readonly property bool showing: wanted && !dismissed && text !== "" && parent.enabled
    anchors.fill: parent

    function dismiss() {
        if (wanted) dismissed = true
    }
    onWantedChanged: if (!wanted) dismissed = false
    Connections {
        target: hint.parent
        ignoreUnknownSignals: true
        function onPressed() { hint.dismiss() }
        function onClicked() { hint.dismiss() }
        function onActiveFocusChanged() { if (!hint.parent.activeFocus) hint.dismiss() }
    }

    function update() {
        if (showing) {
            if (bubble === null) bubble = bubbleComponent.createObject(hint)
            // Without animation (the tests, the screenshots) it shows at once.
            if (Theme.animated) pause.restart(); else shown = true
        } else {
            pause.stop()
            shown = false
        }
    }
    onShowingChanged: update()

    // Whether a card this tall fits between the control's bottom and the window's.
    function fitsBelow(cardHeight) {
        return mapToItem(null, 0, height + 4).y + cardHeight <= Window.height
    }

    Timer {
        id: pause
        interval: 600
        onTriggered: hint.shown = hint.showing
    }

    Component {
        id: bubbleComponent
        Popup {
            objectName: "toolTip"
            readonly property string text: hint.text
            visible: hint.shown
            closePolicy: Popup.NoAutoClose
            x: (hint.width - width) / 2
            // Below the control, else above it where the window ends first: a card pushed up
            // onto its control would lie under the pointer that asked for it, take the hover
            // from the control and so hide again.
            y: hint.shown && !hint.fitsBelow(height + margins) ? -height - 4 : hint.height + 4
            // Kept inside the window: a control at its edge (the choice's Synchronise) has its
            // card moved in rather than cut, and a text wider than the window wraps.
            margins: Spacing.xs
            width: Math.min(implicitWidth, Math.max(0, (hint.Window.width || implicitWidth) - 2 * margins))
            padding: 6
            contentItem: PlainLabel {
                text: hint.text
                wrapMode: Text.WordWrap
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
