import QtQuick
import Baylark.Kit
import Baylark.Explore

// Draws the model's flights into the Collector over the whole window; takes no pointer input.
Item {
    id: root

    required property QtObject model
    readonly property ExploreState state: ExploreState { model: root.model }
    // This layer's frame in window coordinates.
    readonly property rect frame: {
        const p = mapToItem(null, 0, 0)
        return Qt.rect(p.x, p.y, width, height)
    }

    enabled: false

    Repeater {
        model: root.state.flights
        delegate: Item {
            id: token
            required property var modelData
            objectName: "flight" + modelData.id
            // The flight's progress, 0 to 1.
            property real t: 0
            readonly property var path: root.state.flightPath(modelData, root.frame)
            readonly property point position: root.state.flightPosition(path, t)
            width: 30
            height: 30
            x: position.x - width / 2
            y: position.y - height / 2
            scale: root.state.flightScale(t)
            opacity: root.state.flightOpacity(t)

            IconBadge {
                anchors.fill: parent
                symbol: token.modelData.symbol
                base: token.modelData.color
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
