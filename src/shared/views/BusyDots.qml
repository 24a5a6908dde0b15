import QtQuick
import Keyvane.Style

// Three dots that brighten in turn: work under way whose end is not known. Still when
// animations are pinned off.
Row {
    spacing: Spacing.xs
    Repeater {
        model: 3
        Rectangle {
            id: dot
            required property int index
            width: 8
            height: 8
            radius: 4
            color: Theme.secondaryText
            SequentialAnimation on opacity {
                running: Theme.animated
                loops: Animation.Infinite
                PropertyAction { value: 0.3 }
                PauseAnimation { duration: dot.index * 200 }
                NumberAnimation { to: 1; duration: 300; easing.type: Easing.InOutQuad }
                NumberAnimation { to: 0.3; duration: 300; easing.type: Easing.InOutQuad }
                PauseAnimation { duration: (2 - dot.index) * 200 }
            }
        }
    }
}
