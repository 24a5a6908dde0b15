import QtQuick

// Where the keyboard goes when a cover leaves: a sheet, an alert or a layer takes the keyboard
// from the controls under it, and when it goes the keyboard returns to the control that had it
// (the one that opened the cover), as it had it: with its ring where the keys had put it there
// (a person on the keys sees where the next key goes), without where the pointer had (the
// person clicked it and knows). While nothing covers the scope, the keeper follows the
// keyboard's control inside it. A control that went away or hid meanwhile leaves the keyboard,
// ringed, on the control where the scope itself puts it, or else on the scope's first control.
// So does a control that goes while nothing covers it (a pane replaced, a button that hides
// with what it did): the control that takes the keyboard by itself then shows its ring when
// the keys had the keyboard. Put one in each host of covers, naming the controls under them
// (the scope) and whether a cover shows. A cover that opens asks `keysHaveIt()` whether its
// first control shows its ring.
Item {
    id: keeper
    // The controls that the covers take the keyboard from.
    property Item scope: parent
    // A cover holds the keyboard.
    property bool covered: false
    // The control inside the scope that last had the keyboard while nothing covered it.
    property Item opener: null
    // Whether the keys had the keyboard where it last was in the scope: they brought it to its
    // control (a field or a list counts, being typed into or walked), or the view opened by
    // keys and nothing since put it anywhere. The pointer's click makes it false.
    property bool keysHere: true
    // Whether the keys had the keyboard when the cover came: how the keyboard goes back.
    property bool keysHadIt: true
    width: 0
    height: 0

    function inside(item) {
        for (let each = item; each !== null; each = each.parent) {
            if (each === scope) return true;
        }
        return false;
    }
    // The control that holds the keyboard when an item inside it has it (a field's text, a
    // password's keystrokes): the nearest stop of the Tab chain, up to the scope. A pane or a
    // loader that holds the keyboard with no control in it gives none: nobody sees it there.
    function controlOf(item) {
        for (let each = item; each !== null && each !== scope; each = each.parent) {
            if (each.activeFocusOnTab) return each;
        }
        return null;
    }
    // Whether a control shows its ring while it has the keyboard: as the keys put it there
    // (KeyboardPlace) for a button or a switch; always for a field or a list, which are typed
    // into or walked however they got it.
    function ringed(control) {
        const place = control["keyboardPlace"];
        return place === undefined || place === null || place.byKeys;
    }
    // Whether the keys have the keyboard where it is now (a cover that opens now shows its
    // first control ringed when they have): as the opener had it, however it lost the keyboard
    // since; where there is none, as the keys last had it in the scope.
    function keysHaveIt() {
        return opener !== null && inside(opener) ? ringed(opener) : keysHere;
    }
    // Gives the keyboard to a control, as Tab does with its ring, so that the ring shows, or
    // else with no reason a ring shows for. A control that has the keyboard already shown
    // otherwise lets it go for a moment and takes it again.
    function show(control, withRing) {
        if (control.activeFocus) {
            const place = control["keyboardPlace"];
            if (place === undefined || place === null || place.byKeys === withRing) return;
            keeper.forceActiveFocus();
        }
        control.forceActiveFocus(withRing ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }
    function usable(item) {
        return item !== null && item.visible && item.enabled && inside(item);
    }
    // The control to give the keyboard to when no opener can take it back: the one the scope
    // puts the keyboard on, else the scope's first control.
    function firstControl() {
        const keyboard = controlOf(Window.activeFocusItem);
        if (usable(keyboard)) return keyboard;
        const first = scope.nextItemInFocusChain(true);
        return usable(first) ? first : null;
    }
    // A view that opens shows the control that takes the keyboard first with its ring when the
    // keys opened it. A pane with no control keeps the keyboard: the control the pane comes
    // with later takes it from there, shown the same way.
    function start(ringed) {
        keysHere = ringed;
        showStart();
    }
    function showStart() {
        if (covered || scope === null || !scope.enabled || !scope.visible) return;
        const keyboard = controlOf(Window.activeFocusItem);
        if (usable(keyboard)) show(keyboard, keysHere);
    }
    // Once the cover's going has settled: the scope's controls follow the cover through
    // bindings of their own, in no set order, and moving the keyboard while they change would
    // feed back into them.
    function giveBack() {
        if (covered || scope === null || !scope.enabled || !scope.visible) return;
        if (usable(opener)) {
            show(opener, keysHadIt);
        } else {
            // Nobody chose this place: it shows, so that no key acts on it unseen.
            const first = firstControl();
            if (first !== null) show(first, true);
        }
    }
    // The keyboard came by itself to a control (through the item that has it) in place of one
    // that went: shown as the keys had it, once the change that moved it has settled.
    function handOn(item) {
        const control = controlOf(item);
        if (!covered && usable(control) && control.activeFocus && control.focusReason === Qt.OtherFocusReason) {
            opener = control;
            show(control, true);
        }
    }

    // A cover coming disables the controls under it before this keeper hears of it: the
    // keyboard then rests on a switched-off scope for a moment, which no person chose, and no
    // control has it there.
    Connections {
        target: keeper.Window.window
        function onActiveFocusItemChanged() {
            const item = keeper.Window.activeFocusItem;
            if (keeper.covered || item === null || !keeper.inside(item)) return;
            const keyboard = keeper.controlOf(item);
            // How the keyboard came, as the control took it in (a field or a list has no
            // reason to tell, and shows its place however it came). A control being made may
            // take the keyboard before it is a control (a stop of the Tab chain) or shows.
            const reason = keyboard !== null ? keyboard.focusReason : Qt.OtherFocusReason;
            if (reason === undefined || reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason
                    || reason === Qt.ShortcutFocusReason) {
                keeper.keysHere = true;
            } else if (reason === Qt.MouseFocusReason) {
                keeper.keysHere = false;
            } else if (reason === Qt.OtherFocusReason && (keyboard === null || keyboard !== keeper.opener)
                       && keeper.keysHere && !keeper.usable(keeper.opener)) {
                Qt.callLater(keeper.handOn, item);
            }
            if (keeper.usable(keyboard)) keeper.opener = keyboard;
        }
    }
    onCoveredChanged: {
        if (covered) keysHadIt = keysHaveIt();
        else Qt.callLater(giveBack);
    }
}
