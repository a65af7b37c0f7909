import QtQuick
import Baylark.Kit
import Baylark.Explore

// The path of the zoomed-in folder, root first; a click zooms to that folder.
Row {
    id: root

    required property ExploreState state

    spacing: 2

    Repeater {
        model: root.state.crumbs
        delegate: Row {
            id: crumb
            required property var modelData
            required property int index
            spacing: 2
            Text {
                visible: crumb.index > 0
                anchors.verticalCenter: parent.verticalCenter
                text: Symbols.glyph("chevron.compact.right")
                font.family: Symbols.fontFamily
                font.pixelSize: 13
                color: Colors.textTertiary
            }
            Text {
                objectName: "crumb" + crumb.index
                leftPadding: 6
                rightPadding: 6
                topPadding: 3
                bottomPadding: 3
                text: crumb.modelData.title
                maximumLineCount: 1
                elide: Text.ElideMiddle
                font.pixelSize: 13
                font.weight: crumb.modelData.focused ? Font.DemiBold : Font.Normal
                color: crumb.modelData.focused ? Colors.textPrimary : Colors.textSecondary
                Accessible.role: Accessible.Button
                Accessible.name: text
                TapHandler { onTapped: root.state.focusNode(crumb.modelData.node) }
            }
        }
    }
}
