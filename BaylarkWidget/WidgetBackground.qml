import QtQuick
import Baylark.Kit
import Baylark.Widget

// The surface, with a faint violet light from the top-leading corner fading out at the centre.
Rectangle {
    required property StorageWidgetModel model

    radius: 22
    color: model.background
    clip: true

    DiagonalFill {
        anchors.fill: parent
        from: parent.model.backgroundTint
        to: Colors.clear
        reach: 0.5
    }
}
