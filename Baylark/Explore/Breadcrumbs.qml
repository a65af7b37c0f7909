import QtQuick
import Baylark.Kit
import Baylark.Explore

// The path of the zoomed-in folder, root first; a click zooms to that folder and gives the map
// its keys. One Tab stop: Left and Right move the keyboard's crumb, Return or Space zooms to it.
Row {
    id: root

    required property ExplorePresenter presenter
    // The keyboard's crumb; it starts at the focused folder.
    property int cursor: -1

    spacing: 2
    activeFocusOnTab: true
    Accessible.role: Accessible.List
    onActiveFocusChanged: if (activeFocus) cursor = crumbs.count - 1
    Keys.onPressed: (event) => {
        const step = event.key === Qt.Key_Left ? Qt.Key_Up
                   : event.key === Qt.Key_Right ? Qt.Key_Down : event.key
        const next = Keyboard.listStep(step, root.cursor, crumbs.count, 1)
        if (next >= 0) {
            root.cursor = next
            event.accepted = true
        } else if (Keyboard.activates(event.key) && root.cursor >= 0) {
            const crumb = crumbs.itemAt(root.cursor)
            if (crumb)
                root.presenter.focusNode(crumb.node)
            root.cursor = crumbs.count - 1
            event.accepted = true
        }
    }

    Repeater {
        id: crumbs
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
                TapHandler {
                    onTapped: {
                        root.presenter.focusNode(crumb.node)
                        root.presenter.requestMapKeys()
                    }
                }
                FocusRing {
                    shown: root.activeFocus && root.cursor === crumb.index
                    cornerRadius: 5
                }
            }
        }
    }
}
