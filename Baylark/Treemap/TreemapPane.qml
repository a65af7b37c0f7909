import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Treemap

// The map of the explore screen: the treemap of the model's focused folder, in the desktop's
// colour scheme, with the map's context menu at the pointer. Its one input is `model`, the
// application's AppModel; the pane fills whatever size its host gives it.
Item {
    id: pane

    required property QtObject model

    // The map reads left to right whatever the language.
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    TreemapView {
        id: map
        objectName: "treemapView"
        anchors.fill: parent
        model: pane.model
        dark: Theme.dark
        // Makes the map one of the window's accessible items; what it says comes from C++.
        Accessible.role: Accessible.Grouping
        onContextMenuRequested: position => {
            menu.items = map.menuItems();
            menu.popup(map, position);
        }
    }

    Menu {
        id: menu
        objectName: "treemapMenu"

        property var items: []

        Instantiator {
            model: menu.items
            delegate: MenuItem {
                required property int index
                required property var modelData
                text: modelData.title
                enabled: modelData.enabled
                ToolTip.visible: hovered && modelData.tooltip !== ""
                ToolTip.text: modelData.tooltip
                onTriggered: map.triggerMenuItem(index)
            }
            onObjectAdded: (index, item) => menu.insertItem(index, item)
            onObjectRemoved: (index, item) => menu.removeItem(item)
        }
    }
}
