import QtQuick
import Baylark.Kit
import Baylark.Cleanup

// The question before a removal of downloads; closing it any other way than the confirm button
// cancels. The files stay in the cloud, so its button is no destructive one.
ConfirmationDialog {
    required property CloudPresenter presenter

    objectName: "cloudConfirmation"
    confirmation: presenter.confirmation
    cancelLabel: presenter.cancelLabel
    destructive: false
    messageName: "cloudConfirmationMessage"
    confirmName: "confirmCloudRemoval"
    cancelName: "cancelCloudRemoval"
    onConfirmed: presenter.confirmRemoval()
    onCancelled: presenter.cancelRemoval()
}
