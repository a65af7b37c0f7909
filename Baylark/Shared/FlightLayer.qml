import QtQuick
import Baylark.Kit
import Baylark.Shared

// Draws the model's flights into the Collector over the whole window; takes no pointer input.
Item {
    id: root

    required property CollectorPresenter presenter
    // This layer's frame in window coordinates.
    readonly property rect frame: {
        const p = mapToItem(null, 0, 0)
        return Qt.rect(p.x, p.y, width, height)
    }

    enabled: false

    Repeater {
        model: root.presenter.flights
        delegate: Item {
            id: token
            required property string flight
            required property real fromX
            required property real fromY
            required property string symbol
            required property color color
            objectName: "flight" + flight
            // The flight's progress, 0 to 1.
            property real t: 0
            readonly property var path: root.presenter.flightPath({"fromX": fromX, "fromY": fromY},
                                                                  root.frame)
            readonly property point position: root.presenter.flightPosition(path, t)
            width: 30
            height: 30
            x: position.x - width / 2
            y: position.y - height / 2
            scale: root.presenter.flightScale(t)
            opacity: root.presenter.flightOpacity(t)

            IconBadge {
                anchors.fill: parent
                symbol: token.symbol
                base: token.color
                size: 30
            }
            NumberAnimation on t {
                from: 0
                to: 1
                duration: 700
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.35, 0, 0.25, 1, 1, 1]
            }
        }
    }
}
