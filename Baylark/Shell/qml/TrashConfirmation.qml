import QtQuick
import Baylark.Kit
import Baylark.Shell

// The question between a request to move one item to the Trash and the removal: its wording
// follows the item's removal verdict. Closing it any other way than the confirm button (Cancel,
// Escape, a click outside) clears the pending item.
ConfirmationDialog {
    required property WindowModel shell

    confirmation: shell.confirmation
    messageName: "confirmationMessage"
    confirmName: "confirmTrash"
    cancelName: "cancelTrash"
    onConfirmed: shell.confirmTrash()
    onCancelled: shell.cancelTrash()
}
