import QtQuick
import Baylark.Widget

// The usage ring with two centred lines inside it.
Item {
    id: block

    required property StorageWidgetModel model
    required property real padding
    required property string value
    required property real valueSize
    required property real valueShrink
    required property string caption

    Accessible.role: Accessible.StaticText
    Accessible.name: value + " " + caption

    UsageRing {
        objectName: "ring"
        anchors.fill: parent
        fraction: block.model.usedFraction
        lineWidth: 11
        dark: block.model.dark
        fullColor: block.model.fullColor
        primary: block.model.primary
    }
    Column {
        anchors.centerIn: parent
        width: block.width - 2 * block.padding
        spacing: 0

        Text {
            objectName: "ringValue"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: block.value
            font.pixelSize: block.valueSize
            font.bold: true
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.floor(block.valueSize * block.valueShrink)
            maximumLineCount: 1
            color: block.model.primary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: block.caption
            font.pixelSize: 11
            font.weight: Font.Medium
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.floor(11 * 0.7)
            maximumLineCount: 1
            color: block.model.secondary
        }
    }
}
