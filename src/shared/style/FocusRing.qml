import QtQuick
import Keyvane.Style

// The ring round the control that has the keyboard: the one way every view shows it. Put
// inside the control's background (it fills it and takes its corner), or placed round a
// shape of its own. On a fill (a prominent button's accent or red, the selection) it is drawn
// inside the fill, a gap from its edge, in the colour of the fill's label, so that the fill
// lies on both sides of it: on the fill's edge it would lie beside whatever is around the fill
// too, and no one colour stands out from a fill and from the window's background in both
// appearances (white vanishes on the light background, the label's dark on red). Round a
// shape that leaves no room inside it (a switch, whose knob touches its track's edge) it is
// drawn outside, a gap away, on what lies around the shape.
Rectangle {
    id: ring
    // Whether the ring shows: where the keys put the keyboard (KeyboardPlace), or activeFocus
    // for fields, which are typed into however they got the keyboard, and for a list's place.
    property bool shown: false
    // The ring lies on a fill.
    property bool overFill: false
    // The ring lies outside the shape, on what is around it.
    property bool outside: false
    property color ringColor: overFill ? Theme.textOnAccent : Theme.focusRing
    // The corner of the shape the ring goes round; inside a fill the ring's is smaller by the gap.
    property real cornerRadius: 0
    // From the shape's edge inwards (negative: outwards, leaving a gap and the ring's width).
    readonly property int gap: outside ? -(3 + border.width) : overFill ? 3 : 0
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: gap
    radius: Math.max(0, cornerRadius - gap)
    visible: shown
    color: "transparent"
    border.width: 2
    border.color: ringColor
    antialiasing: true
}
