import QtQuick
import Baylark.Kit

// The chart over white; the test hands it its values.
Rectangle {
    width: 420
    height: 240
    color: "white"

    AreaChart {
        objectName: "chart"
        x: 10
        y: 10
        width: 400
        height: 220
        tint: Qt.rgba(0.2, 0.71, 0.86, 1)
        gridColor: Qt.rgba(0, 0, 0, 0.07)
        labelColor: "grey"
    }
}
