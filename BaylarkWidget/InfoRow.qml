import QtQuick
import Baylark.Kit

// A detail row of the medium family: a tinted symbol before its content.
Row {
    id: row

    required property string symbol
    required property color tint
    default property alias content: holder.data

    spacing: 6

    Text {
        width: 14
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: Symbols.glyph(row.symbol)
        font.family: Symbols.fontFamily
        font.pixelSize: 10
        font.bold: true
        color: row.tint
    }
    Item {
        id: holder
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
