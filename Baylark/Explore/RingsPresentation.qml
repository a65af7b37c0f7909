import QtQuick
import Baylark.Kit
import Baylark.Explore

// The rings presentation: the focused folder as unfolding rings and, to their right, its
// largest items.
Item {
    id: root

    required property ExplorePresenter presenter
    // The width a panel covers on the trailing side; the rings shrink beside it.
    property real trailingInset: 0

    RingsView {
        id: rings
        objectName: "ringsView"
        anchors.fill: parent
        presenter: root.presenter
        trailingInset: root.trailingInset
        Behavior on trailingInset {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
        }
        dark: Theme.dark
        reduceMotion: Theme.reduceMotion
        unfoldDuration: 0.65
        // Makes the rings one of the window's accessible items; what they say comes from C++.
        Accessible.role: Accessible.Grouping
    }

    // Under the hole, in the middle of the rings that are not drawn.
    UndrawnNote {
        readonly property rect hole: rings.holeFrame
        width: Math.max(0, Math.min(2 * hole.width + 120, rings.largestFrame.x - 16))
        x: hole.x + hole.width / 2 - width / 2
        y: hole.y + hole.height + 16
        presenter: root.presenter
    }

    Column {
        id: list
        objectName: "largestList"
        x: rings.largestFrame.x
        y: rings.largestFrame.y
        width: rings.largestFrame.width
        visible: width > 0
        spacing: 12

        Text {
            width: list.width
            text: root.presenter.largestHeader
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: Colors.textTertiary
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }

        Repeater {
            model: root.presenter.largestRows
            delegate: Item {
                id: row
                required property int node
                required property string name
                required property string size
                required property string symbol
                required property string category
                required property real share

                objectName: "largestRow"
                width: list.width
                height: rowColumn.height
                Accessible.role: Accessible.Button
                Accessible.name: name + ", " + size
                Accessible.onPressAction: root.presenter.select(node)

                Column {
                    id: rowColumn
                    width: parent.width
                    spacing: 5

                    Item {
                        width: parent.width
                        height: 18

                        IconBadge {
                            id: badge
                            size: 18
                            symbol: row.symbol
                            category: row.category
                            base: Colors.categoryTint(row.category)
                        }
                        Text {
                            x: badge.width + 8
                            width: sizeText.x - x - 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.name
                            font.pixelSize: 12
                            color: Colors.textPrimary
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                        }
                        Text {
                            id: sizeText
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.size
                            font.pixelSize: 12
                            color: Colors.textSecondary
                        }
                    }

                    Item {
                        x: 26
                        width: parent.width - 26
                        height: 4

                        Rectangle {
                            anchors.fill: parent
                            radius: 2
                            color: Colors.track
                        }
                        Rectangle {
                            width: parent.width * row.share
                            height: parent.height
                            radius: 2
                            color: Colors.categoryTint(row.category)
                        }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: root.presenter.select(row.node)
                }
            }
        }
    }
}
