import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Shell

// The in-app preview of the selected item: its name, where it is, its size and, for an image,
// the picture. Closing it by any means clears the model's preview.
Popup {
    id: panel

    required property WindowModel shell

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(620, parent ? parent.width - 120 : 620)
    // Without a picture the panel holds only the facts, and is as tall as they are.
    height: shell.previewImage !== "" ? Math.min(480, parent ? parent.height - 120 : 480)
                                      : implicitHeight
    modal: true
    // Everything beneath steps back, the floating panels too.
    Overlay.modal: Rectangle { color: Colors.scrim }
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    visible: shell.previewShown
    onClosed: if (shell.previewShown) shell.closePreview()

    background: FloatingPanel { radius: 16 }

    contentItem: Column {
        spacing: 8
        padding: 8

        Text {
            objectName: "previewName"
            width: parent.width - 16
            text: panel.shell.previewName
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Colors.textPrimary
        }
        Text {
            width: parent.width - 16
            text: panel.shell.previewPath
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.pixelSize: 12
            color: Colors.textSecondary
        }
        Text {
            visible: text !== ""
            text: panel.shell.previewSize
            font.pixelSize: 12
            color: Colors.textSecondary
        }
        Image {
            visible: source != ""
            width: parent.width - 16
            height: panel.availableHeight - 90
            source: panel.shell.previewImage
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            sourceSize.width: 1600
            sourceSize.height: 1600
        }
    }
}
