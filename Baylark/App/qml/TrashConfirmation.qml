import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.App

// The question between a request to move one item to the Trash and the removal: its wording
// follows the item's removal verdict. Closing it any other way than the confirm button (Cancel,
// Escape, a click outside) clears the pending item.
Dialog {
    id: dialog

    required property WindowModel shell

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 80 : 480)
    modal: true
    closePolicy: Popup.CloseOnEscape
    visible: shell.confirmationShown
    title: shell.confirmationTitle

    // Closing clears the pending item; the confirm button has cleared it already.
    onClosed: if (shell.confirmationShown) shell.cancelTrash()

    contentItem: Text {
        objectName: "confirmationMessage"
        text: dialog.shell.confirmationMessage
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Colors.textSecondary
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cancelTrash"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "confirmTrash"
            text: dialog.shell.confirmLabel
            palette.buttonText: Colors.destructive
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            onClicked: {
                dialog.shell.confirmTrash()
                dialog.close()
            }
        }
        onRejected: dialog.shell.cancelTrash()
    }
}
