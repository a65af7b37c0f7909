import QtQuick
import Baylark.Kit

// A button's label: an optional symbol before its text, in the look's font and colour.
Row {
    id: label

    required property string text
    required property string symbol
    required property var look

    spacing: look.fontSize * 0.4

    Text {
        visible: label.symbol !== ""
        anchors.verticalCenter: parent.verticalCenter
        text: label.symbol === "" ? "" : Symbols.glyph(label.symbol)
        font.family: Symbols.fontFamily
        font.pixelSize: label.look.fontSize
        color: label.look.foreground
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: label.text
        font.pixelSize: label.look.fontSize
        font.weight: label.look.fontWeight
        color: label.look.foreground
        elide: Text.ElideRight
    }
}
