import QtQuick
import Baylark.Kit
import Baylark.Cleanup

// The question before an uninstall; closing it any other way than the confirm button cancels.
ConfirmationDialog {
    required property AppsPresenter presenter

    objectName: "appsConfirmation"
    confirmation: presenter.confirmation
    messageName: "appsConfirmationMessage"
    confirmName: "confirmUninstall"
    cancelName: "cancelUninstall"
    onConfirmed: presenter.confirmUninstall()
    onCancelled: presenter.cancelUninstall()
}
