import QtQuick
import QtQuick.Templates as T

// Whether the keys put a control where the keyboard is (Tab, Backtab, a shortcut, or a view
// that hands the keyboard on as Tab does), which is when its ring shows. A control's own
// visualFocus says the same until the window goes to the background: Qt Quick takes the
// keyboard away and gives it back with Qt::ActiveWindowFocusReason when the window is active
// again (and with Qt::PopupFocusReason when a menu closes), and visualFocus stays off although
// nobody moved the keyboard. Those two reasons leave what the keys did as it was; the keyboard
// leaving for any other reason forgets it.
QtObject {
    id: place
    required property T.Control target
    // How the keyboard last came to the control, leaving out a window's or a menu's return.
    property int reason: Qt.OtherFocusReason
    // The keys put the keyboard here, whether or not the control has it now (it is away with
    // the window or a menu).
    readonly property bool byKeys: reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason
        || reason === Qt.ShortcutFocusReason
    // The control has the keyboard and the keys put it there: its ring shows.
    readonly property bool shown: target.activeFocus && byKeys

    readonly property Connections follower: Connections {
        target: place.target
        // The control has taken in the focus event, and its reason, before this is told.
        function onActiveFocusChanged() {
            const given = place.target.focusReason;
            if (given !== Qt.ActiveWindowFocusReason && given !== Qt.PopupFocusReason)
                place.reason = place.target.activeFocus ? given : Qt.OtherFocusReason;
        }
    }
}
