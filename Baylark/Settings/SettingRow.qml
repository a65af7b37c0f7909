import QtQuick
import Baylark.Kit

// One row of a settings form: its label on the leading side, its control on the trailing side.
Item {
    id: row

    required property string label
    default property alias control: holder.data

    width: parent ? parent.width : 0
    implicitHeight: Math.max(36, holder.childrenRect.height + 8)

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
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Colors.hairline
    }
}
