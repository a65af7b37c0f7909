import QtQuick
import Baylark.Kit
import Baylark.Explore

// The path of the zoomed-in folder, root first; a click zooms to that folder.
Row {
    id: root

    required property ExplorePresenter presenter

    spacing: 2

    Repeater {
        model: root.presenter.crumbs
        delegate: Row {
            id: crumb
            required property int node
            required property string title
            required property bool focused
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
                text: crumb.title
                maximumLineCount: 1
                elide: Text.ElideMiddle
                font.pixelSize: 13
                font.weight: crumb.focused ? Font.DemiBold : Font.Normal
                color: crumb.focused ? Colors.textPrimary : Colors.textSecondary
                Accessible.role: Accessible.Button
                Accessible.name: text
                TapHandler { onTapped: root.presenter.focusNode(crumb.node) }
            }
        }
    }
}
