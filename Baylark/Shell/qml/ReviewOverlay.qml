import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Shell
import Baylark.Shared

// The review sheet over the window while the model asks for it; Escape or a click outside
// closes it, as the sheet's own close does.
Popup {
    id: popup

    required property WindowModel shell

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // Everything beneath steps back, the floating panels too.
    Overlay.modal: Rectangle { color: Colors.scrim }
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnPressOutside
    visible: shell.collectorPresenter.showReview
    background: null
    // Any way out clears the model's request, so the sheet does not come back by itself.
    onClosed: shell.collectorPresenter.closeReview()
    // Whichever door opened it (the Collector bar, the goal, a link), the keys start on the
    // button Return presses, drawn with the ring.
    onOpened: sheet.takeKeys()

    contentItem: ReviewSheet {
        id: sheet
        objectName: "reviewSheet"
        presenter: popup.shell.collectorPresenter
        focus: true
    }
}
