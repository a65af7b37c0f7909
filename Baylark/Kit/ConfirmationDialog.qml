import QtQuick
import QtQuick.Controls
import Baylark.Kit

// The question before an act on the user's files, in the kit's panel: a title, a message, Cancel
// and the confirm button. It opens with the confirm button focused, so Return confirms; Tab moves
// to Cancel, where Return cancels. Escape, and closing it any other way, cancel.
Dialog {
    id: dialog

    // The screen's question: shown while the screen asks it, its title, message and confirm label.
    required property confirmation confirmation
    property string cancelLabel: qsTr("Cancel")
    // A destructive confirm button is filled red, another one in the accent.
    property bool destructive: true
    // The parts' object names, as the screen's tests know them.
    property string messageName
    property string confirmName
    property string cancelName
    readonly property Item confirmButton: confirm

    signal confirmed
    signal cancelled

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 80 : 460)
    modal: true
    // Everything beneath steps back, the floating panels too.
    Overlay.modal: Rectangle { color: Colors.scrim }
    focus: true
    closePolicy: Popup.CloseOnEscape
    title: dialog.confirmation.title
    visible: dialog.confirmation.shown
    padding: 22
    topPadding: 10
    // A focus the button kept from the last time would come back without the ring.
    onOpened: {
        confirm.focus = false
        confirm.forceActiveFocus(Qt.TabFocusReason)
    }
    // Closing in any other way than the confirm button cancels.
    onClosed: if (dialog.confirmation.shown) dialog.cancelled()

    background: Rectangle {
        radius: 14
        color: Colors.canvasTop
        border.width: 1
        border.color: Colors.hairline
        ShapeShadow {
            z: -1
            cornerRadius: 14
            color: Colors.liftShadow
            blur: 24
            offsetY: 10
        }
    }

    header: Text {
        topPadding: 22
        leftPadding: 22
        rightPadding: 22
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Colors.textPrimary
    }

    contentItem: Text {
        objectName: dialog.messageName
        text: dialog.confirmation.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Colors.textSecondary
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 22
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 22
            spacing: 10
            SecondaryButton {
                objectName: dialog.cancelName
                text: dialog.cancelLabel
                onClicked: dialog.cancelled()
            }
            PrimaryButton {
                id: confirm
                objectName: dialog.confirmName
                text: dialog.confirmation.confirmLabel
                tint: dialog.destructive ? Colors.destructive : Colors.accent
                onClicked: dialog.confirmed()
            }
        }
    }
}
