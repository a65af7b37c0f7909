import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Cleanup

// The question before an uninstall. Cancel has the focus: Escape and Return cancel unless the
// destructive button was given the focus. Closing it any other way cancels too.
Dialog {
    id: dialog

    required property AppsPresenter presenter

    objectName: "appsConfirmation"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 80 : 480)
    modal: true
    closePolicy: Popup.CloseOnEscape
    visible: presenter.confirming
    title: presenter.confirmationTitle

    onOpened: cancelButton.forceActiveFocus()
    onClosed: if (presenter.confirming) presenter.cancelUninstall()

    contentItem: Text {
        objectName: "appsConfirmationMessage"
        text: dialog.presenter.confirmationMessage
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Colors.textSecondary
    }

    footer: DialogButtonBox {
        Button {
            id: cancelButton
            objectName: "cancelUninstall"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Keys.onReturnPressed: dialog.presenter.cancelUninstall()
            Keys.onEnterPressed: dialog.presenter.cancelUninstall()
        }
        Button {
            id: confirmButton
            objectName: "confirmUninstall"
            text: dialog.presenter.confirmLabel
            palette.buttonText: Colors.destructive
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            onClicked: dialog.presenter.confirmUninstall()
            Keys.onReturnPressed: dialog.presenter.confirmUninstall()
            Keys.onEnterPressed: dialog.presenter.confirmUninstall()
        }
        onRejected: dialog.presenter.cancelUninstall()
    }
}
