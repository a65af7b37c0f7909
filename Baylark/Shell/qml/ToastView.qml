import QtQuick
import Baylark.Kit
import Baylark.Shell

// The model's transient message as a capsule 24 points above the window's bottom edge: its
// sign and colour tell the outcome, and Undo shows while the last removal can be undone. The
// window model clears the message six seconds after it was shown.
Item {
    id: toast

    required property WindowModel shell
    readonly property bool shown: shell.hasToast
    // How far it stands higher so that it never covers what sits at the window's bottom.
    property real lift: 0
    // The widest it grows: a longer text wraps, within the column it stands over.
    property real maxWidth: 10000
    // The text's room: the panel's widest, less its sign, its Undo and their spaces.
    readonly property real textRoom: maxWidth - 32 - sign.implicitWidth - 12
                                     - (undo.visible ? undo.implicitWidth + 12 : 0)

    width: panel.width
    height: panel.height + 24
    // A new text keeps the panel in place; only showing and clearing move it.
    opacity: shown ? 1 : 0
    anchors.bottomMargin: (shown ? 0 : -24) + lift
    visible: opacity > 0
    Behavior on opacity {
        NumberAnimation { duration: Motion.livelyDuration; easing: Motion.lively }
    }
    Behavior on anchors.bottomMargin {
        NumberAnimation { duration: Theme.reduceMotion ? 0 : Motion.livelyDuration; easing: Motion.lively }
    }

    FloatingPanel {
        id: panel
        objectName: "toastPanel"
        // A capsule for one line; a text that wraps keeps rounded corners.
        radius: message.lineCount > 1 ? 14 : 999
        width: row.implicitWidth + 32
        height: row.implicitHeight + 20

        Row {
            id: row
            x: 16
            y: 10
            spacing: 12

            Text {
                id: sign
                objectName: "toastSign"
                anchors.verticalCenter: parent.verticalCenter
                text: Symbols.glyph(toast.shell.toastSymbol)
                font.family: Symbols.fontFamily
                font.pixelSize: 18
                color: toast.shell.toastColor
            }
            Text {
                id: message
                objectName: "toastText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(120, toast.textRoom))
                wrapMode: Text.Wrap
                text: toast.shell.toastText
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Colors.textPrimary
            }
            SecondaryButton {
                id: undo
                objectName: "undo"
                visible: toast.shell.showUndo
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Undo")
                onClicked: toast.shell.undoLastBatch()
            }
        }
    }
}
