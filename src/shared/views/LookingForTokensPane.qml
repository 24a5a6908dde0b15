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

        BusyDots {
            Layout.alignment: Qt.AlignHCenter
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
