import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Explore
import Baylark.Shared

// The list presentation: the focused folder's children as a sortable table (name, size with its
// share bar, files, modified, safety chip). The table model is made with the view, so its order
// starts as size, largest first, every time the view is shown.
Item {
    id: root

    required property ExplorePresenter presenter
    // Room kept clear of the panels floating over the list: the inspector at the trailing edge,
    // the Collector bar at the bottom.
    property real trailingInset: 0
    property real bottomInset: 0
    readonly property ListTableModel table: ListTableModel { presenter: root.presenter }
    readonly property var widths: table.columnWidths(tableView.width)
    // The rows' height left uncovered by the Collector bar.
    readonly property real shownHeight: tableView.height - root.bottomInset
    // The explore view's keys: Up or Down a row, Page Up or Page Down a page, Home or End to the
    // ends. The selected row then shows whole, however fast the keys come.
    function step(delta) { reveal(table.step(delta), false) }
    function page(direction) { reveal(table.page(direction, root.shownHeight), false) }
    function jump(direction) { reveal(table.jump(direction), false) }
    // Moves the rows just enough that `row` shows whole above the Collector bar; `centred`, to
    // the middle when it did not show.
    function reveal(row, centred) {
        if (row >= 0)
            tableView.contentY = table.revealOffset(tableView.contentY, root.shownHeight, row,
                                                    centred)
    }
    // After a sort the selected row shows, wherever its new place is.
    Connections {
        target: root.table
        function onReordered() { root.reveal(root.table.selectedRow, true) }
    }

    HorizontalHeaderView {
        id: header
        objectName: "listHeader"
        x: 6
        y: 6
        width: parent.width - 12 - root.trailingInset
        syncView: tableView
        clip: true
        // One Tab stop: Left and Right pick a column that sorts, Return or Space sorts by it as
        // a click does.
        activeFocusOnTab: true
        property int cursor: root.table.sortColumn
        onActiveFocusChanged: if (activeFocus) cursor = root.table.sortColumn
        Keys.onPressed: (event) => {
            const direction = event.key === Qt.Key_Left ? -1 : event.key === Qt.Key_Right ? 1 : 0
            if (direction !== 0) {
                header.cursor = root.table.headerStep(header.cursor, direction)
                event.accepted = true
            } else if (Keyboard.activates(event.key)) {
                if (root.table.sortable(header.cursor))
                    root.table.clickHeader(header.cursor)
                event.accepted = true
            }
        }
        delegate: Item {
            id: headerCell
            required property int index
            required property string display
            readonly property bool sorted: root.table.sortColumn === index
            implicitHeight: 26
            implicitWidth: 60

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: headerCell.display
                      + (headerCell.sorted && headerCell.display !== ""
                         ? (root.table.sortAscending ? " ▲" : " ▼") : "")
                font.pixelSize: 11
                font.weight: headerCell.sorted ? Font.DemiBold : Font.Normal
                color: Colors.textSecondary
                elide: Text.ElideRight
            }
            MouseArea {
                anchors.fill: parent
                enabled: root.table.sortable(headerCell.index)
                onClicked: root.table.clickHeader(headerCell.index)
            }
            FocusRing {
                anchors.margins: 1 // inside the header's clip
                shown: header.activeFocus && header.cursor === headerCell.index
                cornerRadius: 4
            }
        }
    }

    TableView {
        id: tableView
        objectName: "listTable"
        x: 6
        y: header.y + header.height
        width: parent.width - 12 - root.trailingInset
        height: parent.height - y - 6
        bottomMargin: root.bottomInset
        clip: true
        model: root.table
        boundsBehavior: Flickable.StopAtBounds
        columnWidthProvider: column => root.widths[column]
        rowHeightProvider: () => root.table.rowHeight
        ScrollBar.vertical: ScrollBar {}

        delegate: Rectangle {
            id: cell
            required property int row
            required property int column
            required property string name
            required property string symbol
            required property string category
            required property string barCategory
            required property string sizeText
            required property string filesText
            required property string modifiedText
            required property string safety
            required property bool selected

            color: selected ? Colors.hoverFill : "transparent"
            implicitHeight: root.table.rowHeight

            Row {
                visible: cell.column === 0
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                width: parent.width - 8
                spacing: 8
                IconBadge {
                    size: 18
                    symbol: cell.symbol
                    category: cell.category
                    base: Colors.categoryTint(cell.category)
                }
                Text {
                    width: parent.width - 26
                    anchors.verticalCenter: parent.verticalCenter
                    text: cell.name
                    font.pixelSize: 13
                    color: Colors.textPrimary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }

            Item {
                visible: cell.column === 1
                anchors.fill: parent
                Item {
                    id: barArea
                    x: 8
                    width: parent.width - 8 - 70 - 8
                    height: parent.height
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: root.table.barWidth(cell.row, barArea.width)
                        height: 6
                        radius: 3
                        color: Colors.categoryTint(cell.barCategory)
                        opacity: 0.85
                    }
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 70
                    horizontalAlignment: Text.AlignRight
                    text: cell.sizeText
                    font.pixelSize: 13
                    color: Colors.textPrimary
                }
            }

            Text {
                visible: cell.column === 2 || cell.column === 3
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: cell.column === 2 ? cell.filesText : cell.modifiedText
                font.pixelSize: 13
                color: Colors.textSecondary
                elide: Text.ElideRight
            }

            SafetyChip {
                visible: cell.column === 4 && cell.safety !== ""
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                safety: cell.safety === "" ? "review" : cell.safety
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onPressed: mouse => {
                    if (mouse.button === Qt.LeftButton)
                        root.table.select(cell.row);
                }
                onDoubleClicked: mouse => {
                    if (mouse.button === Qt.LeftButton)
                        root.table.open(cell.row);
                }
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        menu.openFor(cell.row, cell, mouse.x, mouse.y);
                }
            }
        }
    }

    Menu {
        id: menu
        objectName: "listMenu"

        property int row: -1
        property var items: []

        function openFor(row, target, x, y) {
            items = root.table.menu(row);
            if (items.length === 0)
                return;
            menu.row = row;
            popup(target, x, y);
        }

        Instantiator {
            model: menu.items
            delegate: MenuItem {
                required property int index
                required property var modelData
                text: modelData.title
                enabled: modelData.enabled
                ToolTip.visible: hovered && modelData.tooltip !== ""
                ToolTip.text: modelData.tooltip
                onTriggered: root.table.triggerMenu(menu.row, index)
            }
            onObjectAdded: (index, item) => menu.insertItem(index, item)
            onObjectRemoved: (index, item) => menu.removeItem(item)
        }
    }
}
