import QtQuick
import Baylark.Widget

// The small family: the ring with the free space inside it, and the forecast below.
Column {
    id: view

    required property StorageWidgetModel model

    spacing: 9

    RingBlock {
        width: view.width
        height: view.height - trend.height - view.spacing
        model: view.model
        padding: 17
        value: view.model.freeText
        valueSize: 21
        valueShrink: 0.6
        caption: qsTr("available")
    }
    TrendLabel {
        id: trend
        objectName: "trend"
        anchors.horizontalCenter: parent.horizontalCenter
        model: view.model
        size: 12
        available: view.width
    }
}
