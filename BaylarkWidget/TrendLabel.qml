import QtQuick
import Baylark.Kit
import Baylark.Widget

// The forecast: "Stable", or when the disk is full, in amber within 60 days.
Row {
    id: label

    required property StorageWidgetModel model
    required property real size
    required property real available

    spacing: 4

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: Symbols.glyph(label.model.trendSymbol)
        font.family: Symbols.fontFamily
        font.pixelSize: label.size * 0.9
        color: label.model.trendColor
    }
    Text {
        objectName: "trendText"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, label.available - label.size * 0.9 - label.spacing)
        text: label.model.trendText
        font.pixelSize: label.size
        font.weight: Font.DemiBold
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.floor(label.size * 0.75)
        maximumLineCount: 1
        elide: Text.ElideRight
        color: label.model.trendColor
    }
}
