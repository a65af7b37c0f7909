import QtQuick
import Baylark.Kit

// A flat stretch at 50 between a rise and a fall, on a scale of 0…100, over white.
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
        points: [Qt.point(0, 20), Qt.point(1, 50), Qt.point(2, 50), Qt.point(3, 50), Qt.point(4, 80)]
        xLower: 0
        xUpper: 4
        yLower: 0
        yUpper: 100
        valueTicks: [0, 50, 100]
        valueLabels: ["0", "50", "100"]
        dateTicks: [0, 2]
        dateLabels: ["Mar 1", "Mar 3"]
        tint: Qt.rgba(0.2, 0.71, 0.86, 1)
        gridColor: Qt.rgba(0, 0, 0, 0.07)
        labelColor: "grey"
    }
}
