import QtQuick
import Baylark.Kit

// One row of a settings form: its label on the leading side, its control on the trailing side,
// and under them what there is to say of its change (`note`), if anything.
Item {
    id: row

    required property string label
    property string note: ""
    default property alias control: holder.data

    width: parent ? parent.width : 0
    implicitHeight: line.height + (noteText.visible ? noteText.height : 0)

    Item {
        id: line
        width: parent.width
        height: Math.max(36, holder.childrenRect.height + 8)
        Text {
            anchors.left: parent.left
            anchors.right: holder.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            font.pixelSize: 13
            color: Colors.textPrimary
            wrapMode: Text.Wrap
        }
        Item {
            id: holder
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    Text {
        id: noteText
        objectName: "settingNote"
        anchors.top: line.bottom
        width: parent.width
        visible: text !== ""
        bottomPadding: 8
        text: row.note
        font.pixelSize: 11
        color: Colors.destructiveLabel
        wrapMode: Text.Wrap
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Colors.hairline
    }
}
