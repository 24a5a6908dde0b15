import QtQuick
import Keyvane.Views
import Keyvane.Style
import QtQuick.Layouts

// Shown from the sheet's opening until its token monitoring first reports: it says nothing
// about which tokens are connected, since that is not known yet. The report usually comes
// within a moment, so the pane stays blank at first and shows that it is looking only when the
// wait lasts; nothing flickers on the way to the pane the report calls for.
Item {
    id: pane

    ColumnLayout {
        id: content
        objectName: "lookingForTokens"
        anchors.centerIn: parent
        width: parent.width
        spacing: Spacing.m
        Accessible.role: Accessible.StaticText
        Accessible.name: label.text

        SequentialAnimation on opacity {
            running: Theme.animated
            PropertyAction { value: 0 }
            PauseAnimation { duration: 400 }
            NumberAnimation { to: 1; duration: 250; easing.type: Easing.InOutQuad }
        }

        // Three dots that brighten in turn.
        Row {
            Layout.alignment: Qt.AlignHCenter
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
        PlainLabel {
            id: label
            objectName: "lookingForTokensLabel"
            Layout.fillWidth: true
            Layout.leftMargin: Spacing.m
            Layout.rightMargin: Spacing.m
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: Texts.text("ChooseVarnel_LookingForTokens_Label")
            color: Theme.secondaryText
        }
    }
}
