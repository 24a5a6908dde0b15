import QtQuick
import Keyvane.Views
import Keyvane.Style
import Keyvane.Extension
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The passkey choice of a sign-in request: the request's passkeys by token, a search field,
// and the bottom bar (refresh, cancel). Up and Down move the choice, Return takes it, Escape
// cancels the request (the sheet routes Return and Escape to the alert while it shows); the
// login sheet covers the list until the passkey's token is unlocked.
Sheet {
    id: root
    objectName: "macAuthView"
    required property PasskeyChoiceModel model
    implicitWidth: WindowSizes.largeSheetWidth
    implicitHeight: WindowSizes.largeSheetHeight
    focus: true
    alerts: model
    acceptsReturn: true
    onAccepted: model.chooseCurrent()
    onCancelled: model.cancel()

    Component.onCompleted: {
        model.appeared();
        Qt.callLater(rest);
    }
    // Back from the login sheet, the keyboard rests where it does at start, ringed.
    readonly property bool sheetShown: model.loginSheetShown
    onSheetShownChanged: if (!sheetShown) Qt.callLater(rest)
    // The content changed under the control that had the keyboard (the empty choice's refresh
    // button goes when passkeys come): the keyboard rests again.
    readonly property int shownContent: model.content
    onShownContentChanged: Qt.callLater(() => {
        const keyboard = root.Window.activeFocusItem;
        if (keyboard === null || !keyboard.visible || keyboard === root) rest();
    })

    // Where the keyboard rests while nothing covers the choice: the search field, or where the
    // search bar is hidden (an empty choice, nothing found), the first control shown, ringed.
    function rest() {
        if (!model.contentEnabled) return;
        if (searchField.visible) {
            searchField.forceActiveFocus(Qt.TabFocusReason);
            return;
        }
        const first = choice.nextItemInFocusChain(true);
        if (first !== null && first.visible) first.forceActiveFocus(Qt.TabFocusReason);
    }

    // The keys move the choice and Return takes it: the keyboard is in the search field, or on
    // the view itself. On a button Return presses the button instead.
    readonly property bool keysChoose: searchField.activeFocus
        || (root.activeFocus && root.Window.activeFocusItem === root)

    Keys.onUpPressed: model.moveChoice(-1)
    Keys.onDownPressed: model.moveChoice(1)

    ColumnLayout {
        id: choice
        anchors.fill: parent
        spacing: 0
        // Behind the login sheet or an alert nothing takes the keyboard or a click.
        enabled: root.model.contentEnabled

        RowLayout {
            objectName: "searchBar"
            visible: root.model.searchBarShown
            Layout.fillWidth: true
            Layout.topMargin: Spacing.l
            Layout.rightMargin: Spacing.l
            spacing: 0
            Item { Layout.fillWidth: true }
            InputField {
                id: searchField
                objectName: "searchField"
                Layout.preferredWidth: 183
                Layout.preferredHeight: 24
                focus: visible
                search: true
                topPadding: 2
                bottomPadding: 2
                text: root.model.searchText
                onTextEdited: root.model.searchText = text
                placeholderText: Texts.text("PasskeysScreen_SearchField_Placeholder")
                Accessible.name: placeholderText
                // The list's keys work while the field has the keyboard.
                Keys.onUpPressed: root.model.moveChoice(-1)
                Keys.onDownPressed: root.model.moveChoice(1)
            }
        }

        ListView {
            id: list
            objectName: "passkeyList"
            visible: root.model.content === PasskeyChoiceModel.PasskeyList
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: Spacing.l
            Layout.rightMargin: Spacing.l
            clip: true
            model: root.model.rows
            currentIndex: root.model.currentRow
            highlightFollowsCurrentItem: false
            onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            // The passkey rows of both programs, in the choice's look. A click chooses the
            // passkey by its place among the passkeys.
            delegate: PasskeyRow {
                required property int place
                choosing: true
                current: index === root.model.currentRow
                keysChoose: root.keysChoose
                onChosen: root.model.choose(place)
            }
        }

        Item {
            objectName: "notFoundContent"
            visible: root.model.content === PasskeyChoiceModel.NotFound
            Layout.fillWidth: true
            Layout.fillHeight: true
            KeysNotFoundView {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 30
            }
        }

        Item {
            objectName: "emptyContent"
            visible: root.model.content === PasskeyChoiceModel.Empty
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                anchors.centerIn: parent
                width: WindowSizes.contentWidth
                spacing: 0
                PlainLabel {
                    objectName: "emptyTitle"
                    Layout.fillWidth: true
                    Layout.bottomMargin: Spacing.xs
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: root.model.emptyTitle
                    font.pixelSize: TypeScale.title
                    font.weight: Font.DemiBold
                }
                PlainLabel {
                    objectName: "emptyDescription"
                    Layout.fillWidth: true
                    Layout.bottomMargin: Spacing.xxl
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: root.model.emptyDescription
                    color: Theme.secondaryText
                }
                PushButton {
                    objectName: "largeRefreshButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 229
                    kind: PushButton.Prominent
                    size: PushButton.Large
                    symbol: Symbols.sync
                    toolTip: Texts.text("PasskeysScreen_SyncButton_Tooltip")
                    text: Texts.text("PasskeysScreen_SyncButton_Label")
                    onClicked: root.model.refresh()
                }
            }
        }

        // The bottom bar: refresh (not on the empty content, which has its own) and cancel.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.separator
            opacity: 0.9
        }
        RowLayout {
            objectName: "bottomBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 67
            Layout.leftMargin: Spacing.l
            Layout.rightMargin: Spacing.l
            PushButton {
                objectName: "refreshButton"
                visible: root.model.barRefreshShown
                symbol: Symbols.sync
                text: Texts.text("PasskeysScreen_SyncButton_Label")
                toolTip: Texts.text("PasskeysScreen_SyncButton_Tooltip")
                onClicked: root.model.refresh()
            }
            Item { Layout.fillWidth: true }
            PushButton {
                objectName: "cancelRequestButton"
                text: Texts.text("SheetView_CancelButton_Label")
                onClicked: root.model.cancel()
            }
        }
    }

    LoginSheetLayer {
        anchors.fill: parent
        host: root.model
        openedByKeys: root.keysHaveIt()
    }
}
