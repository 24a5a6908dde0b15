import QtQuick

// Where the keyboard goes when a cover leaves: a sheet, an alert or a layer takes the keyboard
// from the controls under it, and when it goes the keyboard returns to the control that had it
// (the one that opened the cover), with its ring, as Tab would have brought it there: a person
// sees where the next key goes. While nothing covers the scope, the keeper follows the
// keyboard inside it. A control that went away or hid meanwhile leaves the keyboard where the
// scope itself puts it, or else on the scope's first control. Put one in each host of covers,
// naming the controls under them (the scope) and whether a cover shows.
Item {
    id: keeper
    // The controls that the covers take the keyboard from.
    property Item scope: parent
    // A cover holds the keyboard.
    property bool covered: false
    // The control inside the scope that last had the keyboard while nothing covered it.
    property Item opener: null
    width: 0
    height: 0

    function inside(item) {
        for (let each = item; each !== null; each = each.parent) {
            if (each === scope) return true;
        }
        return false;
    }
    // Gives the keyboard to a control as Tab does, so that it shows its ring. A control the
    // scope has already handed the keyboard back to (for no reason a ring shows for) lets it
    // go for a moment and takes it again.
    function show(control) {
        if (control.activeFocus) keeper.forceActiveFocus();
        control.forceActiveFocus(Qt.TabFocusReason);
    }
    function usable(item) {
        return item !== null && item.visible && item.enabled && inside(item);
    }
    // Once the cover's going has settled: the scope's controls follow the cover through
    // bindings of their own, in no set order, and moving the keyboard while they change would
    // feed back into them.
    function giveBack() {
        if (covered || scope === null || !scope.enabled || !scope.visible) return;
        if (usable(opener)) {
            show(opener);
        } else if (Window.activeFocusItem !== scope && usable(Window.activeFocusItem)) {
            show(Window.activeFocusItem);
        } else {
            const first = scope.nextItemInFocusChain(true);
            if (usable(first)) show(first);
        }
    }

    // A cover coming disables the controls under it before this keeper hears of it: the
    // keyboard then rests on a switched-off scope for a moment, which no person chose.
    Connections {
        target: keeper.Window.window
        function onActiveFocusItemChanged() {
            const keyboard = keeper.Window.activeFocusItem;
            if (!keeper.covered && keyboard !== keeper.scope && keyboard !== keeper && keeper.usable(keyboard))
                keeper.opener = keyboard;
        }
    }
    onCoveredChanged: if (!covered) Qt.callLater(giveBack)
}
