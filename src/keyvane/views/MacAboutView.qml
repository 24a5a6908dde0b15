pragma ComponentBehavior: Bound
import QtQuick
import Keyvane.Views
import Keyvane.Style
import Keyvane.MainWindow
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The About sheet (WindowSizes.aboutSheet): the logo and name, the call button, the three
// links and the version footer. Its buttons close it or hand an address to the system; over
// it, the note that no program took the address, with the address to copy.
Sheet {
    id: root
    objectName: "aboutSheet"
    required property AboutViewModel model
    implicitWidth: WindowSizes.aboutSheetWidth
    implicitHeight: WindowSizes.aboutSheetHeight
    focus: true
    covered: model.unopenedShown
    onCancelled: model.unopenedShown ? model.dismissUnopened() : model.close()
    // The sheet opens with the keyboard on its close button, which acts on nothing but the
    // sheet, and shows it there when the keys opened the sheet: Return never calls or opens
    // anything unseen.

    // Behind the note neither Tab nor a key reaches the sheet's buttons.
    FocusScope {
        anchors.fill: parent
        focus: !root.covered
        enabled: !root.covered

        CloseButton {
            id: closeButton
            objectName: "aboutCloseButton"
            label: Texts.text("SheetView_CloseButton_Label")
            x: Spacing.m
            y: Spacing.m
            focus: true
            onClicked: root.model.close()
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.topMargin: 44
            spacing: 0

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Spacing.m
                Layout.bottomMargin: Spacing.m
                spacing: Spacing.m
                Image {
                    objectName: "aboutLogo"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 64
                    source: "images/logo.svg"
                    sourceSize.width: 128
                    sourceSize.height: 128
                }
                PlainLabel {
                    Layout.alignment: Qt.AlignHCenter
                    text: Texts.text("AppName")
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    font.pixelSize: TypeScale.largeTitle
                    font.bold: true
                }
            }

            // The call button: a capsule with a border.
            PushButton {
                objectName: "aboutCallButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Spacing.xs
                Layout.bottomMargin: Spacing.xs
                kind: PushButton.Outlined
                size: PushButton.Large
                text: Texts.text("AboutAppView_CallButton_Label")
                Accessible.name: text + ", " + root.model.supportPhone
                leftPadding: Spacing.l
                rightPadding: Spacing.l
                symbol: Qt.resolvedUrl("images/phone.svg")
                labelColor: Theme.accentText
                onClicked: root.model.call()
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: Spacing.m
                Layout.bottomMargin: Spacing.m
                spacing: Spacing.s
                Repeater {
                    model: root.model.links
                    AbstractButton {
                        id: link
                        required property var modelData
                        required property int index
                        objectName: "aboutLinkButton_" + index
                        Layout.alignment: Qt.AlignHCenter
                        implicitHeight: 24
                        implicitWidth: implicitContentWidth + 8
                        focusPolicy: Qt.StrongFocus
                        text: modelData.label
                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: root.model.openLink(index)
                        readonly property KeyboardPlace keyboardPlace: KeyboardPlace { target: link }
                        contentItem: PlainLabel {
                            text: link.text
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.weight: Font.Medium
                            font.underline: link.hovered || link.keyboardPlace.shown
                            color: link.down ? Theme.blue : Theme.accentText
                        }
                        background: Item {
                            FocusRing {
                                shown: link.keyboardPlace.shown
                                cornerRadius: Spacing.smallCorner
                            }
                        }
                    }
                }
            }

            Item { Layout.fillHeight: true }

            // The footer: which build runs, and whose it is.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: Spacing.xs
                Layout.leftMargin: Spacing.m
                Layout.rightMargin: Spacing.m
                Layout.bottomMargin: Spacing.xxl
                spacing: 9
                PlainLabel {
                    objectName: "aboutVersionLine"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideMiddle
                    text: root.model.versionLine
                    Accessible.name: text
                    font.pixelSize: TypeScale.footnote
                    color: Theme.secondaryText
                }
                PlainLabel {
                    objectName: "aboutCompany"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideMiddle
                    text: Texts.text("AboutAppView_Company")
                    Accessible.name: text
                    font.pixelSize: TypeScale.footnote
                    color: Theme.secondaryText
                }
            }
        }
    }

    AlertOverlay {
        objectName: "unopenedAlert"
        anchors.fill: parent
        // Shown, it takes the keyboard (onto its button); dismissed, the keyboard goes back
        // to the button that failed.
        focus: shown
        ringed: root.keysHaveIt()
        shown: root.model.unopenedShown
        title: root.model.unopenedTitle
        message: root.model.unopenedMessage
        detail: root.model.unopenedAddress
        copyLabel: Texts.text("Action_Copy")
        buttons: root.model.unopenedButtons
        onPressed: root.model.dismissUnopened()
    }
}
