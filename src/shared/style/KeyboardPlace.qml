import QtQuick
import QtQuick.Templates as T

// Whether the keys put a control where the keyboard is (Tab, Backtab, a shortcut, or a view
// that hands the keyboard on as Tab does), which is when its ring shows. A control's own
// visualFocus says the same until the window goes to the background: Qt Quick takes the
// keyboard away and gives it back with Qt::ActiveWindowFocusReason when the window is active
// again (and with Qt::PopupFocusReason when a menu closes), and visualFocus stays off although
// nobody moved the keyboard. Those two returns leave what the keys did as it was. How the
// keyboard came is kept after it leaves, too, until it comes again: a cover that goes gives it
// back the way it came (FocusReturn), which the pointer's click shows without a ring.
QtObject {
    id: place
    required property T.Control target
    // How the keyboard last came to the control, leaving out a window's or a menu's return.
    property int reason: Qt.OtherFocusReason
    // The window or a menu took the keyboard from the control, and so owes it back.
    property bool away: false
    // The keys put the keyboard here (also when the control has lost it since).
    readonly property bool byKeys: reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason
        || reason === Qt.ShortcutFocusReason
    // The control has the keyboard and the keys put it there: its ring shows.
    readonly property bool shown: target.activeFocus && byKeys

    // A key went to the control where it is (Tab on a view's only control leaves the keyboard
    // in place): the person is on the keys, so the ring shows, and stays through a window
    // switch as Tab's own does.
    function markByKeys() {
        reason = Qt.TabFocusReason;
    }

    readonly property Connections follower: Connections {
        target: place.target
        // The control has taken in the focus event, and its reason, before this is told.
        function onActiveFocusChanged() {
            const given = place.target.focusReason;
            const returning = given === Qt.ActiveWindowFocusReason || given === Qt.PopupFocusReason;
            if (place.target.activeFocus) {
                // A window's or a menu's return to a control it did not take the keyboard
                // from (it came here meanwhile, unseen) says nothing of the keys.
                if (!returning)
                    place.reason = given;
                else if (!place.away)
                    place.reason = Qt.OtherFocusReason;
                place.away = false;
            } else {
                place.away = returning;
            }
        }
    }
}
