import QtQuick
import Baylark.Explore
import Baylark.Treemap

// The explore screen with the map in its map area; loaded by the router when first shown.
ExploreView {
    id: view

    required property QtObject appModel

    TreemapPane {
        parent: view.mapArea
        anchors.fill: parent
        model: view.appModel
    }
}
