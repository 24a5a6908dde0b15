import QtQuick
import Keyvane.Style

// A sheet: its background, what it holds, and over everything the alert of its view model.
// The keys are routed here once for every sheet: while the alert shows, it holds the keyboard
// on its default button, and Return (or Enter) and Escape answer it; otherwise Escape cancels
// the sheet, and Return accepts it where the sheet says so, else goes on to whatever holds the
// sheet (a focused control has taken it first). The sheet opens with the keyboard on the
// control that takes it first, ringed when the keys opened the sheet; when the alert (or a
// cover of the sheet's own) goes, the keyboard returns to the control that had it.
FocusScope {
    id: sheet
    // The view model whose alert the sheet shows: alertShown, alertTitle, alertMessage and
    // alertButtons, with pressAlertButton(index), alertReturnPressed() and
    // alertEscapePressed() (every sheet's model is such an alert presenter).
    property var alerts: null
    readonly property bool alertShown: alerts !== null && alerts.alertShown
    // Whether Return accepts the sheet (accepted) while no alert shows.
    property bool acceptsReturn: false
    // Something over the sheet's controls holds the keyboard: its alert, or a cover of the
    // sheet's own. When it goes, the keyboard returns to the control that had it.
    property bool covered: alertShown
    // The keys opened the sheet (or it opened with its window): the control that first has
    // the keyboard shows its ring. Opened by the pointer, it shows none until a key moves it.
    property bool openedByKeys: true
    // Whether a cover that opens now over the sheet's controls shows its first control ringed.
    function keysHaveIt() {
        return keeper.keysHaveIt();
    }
    property alias color: backdrop.color
    property alias radius: backdrop.radius
    default property alias content: body.data
    signal cancelled()
    signal accepted()

    function pressReturn(event) {
        if (alertShown) alerts.alertReturnPressed();
        else if (acceptsReturn) accepted();
        else event.accepted = false;
    }
    // The keyboard's first coming to the sheet (as it opens, or its window is active).
    property bool reached: false
    onActiveFocusChanged: if (activeFocus && !reached) { reached = true; keeper.start(openedByKeys) }
    Keys.onEscapePressed: alertShown ? alerts.alertEscapePressed() : cancelled()
    Keys.onReturnPressed: event => pressReturn(event)
    Keys.onEnterPressed: event => pressReturn(event)

    Rectangle {
        id: backdrop
        anchors.fill: parent
        color: Theme.background
    }
    Item {
        id: body
        anchors.fill: parent
    }
    FocusReturn {
        id: keeper
        scope: body
        covered: sheet.covered
    }
    // Made only for a sheet whose model has alerts.
    Loader {
        anchors.fill: parent
        active: sheet.alerts !== null
        focus: sheet.alertShown
        sourceComponent: AlertOverlay {
            focus: true
            ringed: keeper.keysHaveIt()
            shown: sheet.alertShown
            title: sheet.alerts.alertTitle
            message: sheet.alerts.alertMessage
            buttons: sheet.alerts.alertButtons
            onPressed: index => sheet.alerts.pressAlertButton(index)
        }
    }
}
