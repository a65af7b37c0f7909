pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Search

// The largest files and folders whose names hold the query, on one card; rows are made only
// as they scroll into view. The list is one Tab stop: Up and Down pick a hit, Return or Space
// shows it in the map.
Item {
    id: root

    required property SearchPresenter presenter

    Card {
        id: card
        objectName: "searchCard"
        x: 24
        y: 24
        width: root.width - 48
        height: Math.min(root.height - 48, header.height + list.contentHeight + 6)
        radius: 16

        Item {
            id: header
            width: card.width
            height: 44
            Text {
                objectName: "searchCount"
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                text: root.presenter.countText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Colors.textPrimary
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                text: root.presenter.caption
                font.pixelSize: 12
                color: Colors.textTertiary
            }
        }

        ListView {
            id: list
            objectName: "searchList"
            y: header.height
            width: card.width
            height: card.height - header.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.presenter.rows
            ScrollBar.vertical: ScrollBar {}
            activeFocusOnTab: true
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            Accessible.role: Accessible.List
            Keys.onPressed: (event) => {
                if (!Keyboard.activates(event.key) || !list.currentItem)
                    return
                root.presenter.reveal(list.currentItem.node)
                event.accepted = true
            }

            delegate: Item {
                id: slot
                objectName: "searchHit" + index
                required property int index
                required property int stagger
                required property int node
                required property string name
                required property string path
                required property string size
                required property string symbol
                required property string category
                width: list.width
                height: hit.implicitHeight
                StaggeredAppear {
                    index: slot.stagger
                    width: slot.width
                    height: slot.height
                    SearchRow {
                        id: hit
                        width: slot.width
                        height: implicitHeight
                        presenter: root.presenter
                        node: slot.node
                        name: slot.name
                        path: slot.path
                        size: slot.size
                        symbol: slot.symbol
                        category: slot.category
                        current: slot.ListView.isCurrentItem && list.activeFocus
                    }
                }
            }
        }
    }
}
