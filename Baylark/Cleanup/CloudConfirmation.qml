import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Cleanup

// The question before a removal of downloads. Cancel has the focus: Escape and Return cancel
// unless the action was given the focus. Closing it any other way cancels too.
Dialog {
    id: dialog

    required property CloudPresenter presenter

    objectName: "cloudConfirmation"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 80 : 480)
    modal: true
    closePolicy: Popup.CloseOnEscape
    visible: presenter.confirming
    title: presenter.confirmationTitle

    onOpened: cancelButton.forceActiveFocus()
    onClosed: if (presenter.confirming) presenter.cancelRemoval()

    contentItem: Text {
        objectName: "cloudConfirmationMessage"
        text: dialog.presenter.confirmationMessage
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Colors.textSecondary
    }

    footer: DialogButtonBox {
        Button {
            id: confirmButton
            objectName: "confirmCloudRemoval"
            text: dialog.presenter.removeAllLabel
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            onClicked: dialog.presenter.confirmRemoval()
            Keys.onReturnPressed: dialog.presenter.confirmRemoval()
            Keys.onEnterPressed: dialog.presenter.confirmRemoval()
        }
        Button {
            id: cancelButton
            objectName: "cancelCloudRemoval"
            text: dialog.presenter.cancelLabel
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Keys.onReturnPressed: dialog.presenter.cancelRemoval()
            Keys.onEnterPressed: dialog.presenter.cancelRemoval()
        }
        onRejected: dialog.presenter.cancelRemoval()
    }
}
