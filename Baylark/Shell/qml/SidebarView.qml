import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Shell

// The left column: where to scan, which screen to show, one row per large category, and the
// safety promise in a footer that stays under the list. The rows are one Tab stop: Up and Down
// move the keyboard's cursor over every section, Return or Space opens the row.
Rectangle {
    id: sidebar

    required property WindowModel shell

    color: Colors.panel(0.55, Theme.dark)

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Colors.hairline
    }

    Flickable {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        contentHeight: sections.height + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        objectName: "sidebarList"
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Sidebar")
        // The keyboard's row, by its position; it starts at the row of the shown screen. It stays
        // on its row (by the row's key) when rows come or go above it.
        property int cursor: -1
        property string cursorKey: ""
        readonly property int rowCount: sidebar.shell.sidebar.reduce((n, s) => n + s.rows.length, 0)
        function shownPosition() {
            for (const section of sidebar.shell.sidebar)
                for (const row of section.rows)
                    if (row.selected)
                        return row.position
            return 0
        }
        function rowWhere(test) {
            for (const section of sidebar.shell.sidebar)
                for (const row of section.rows)
                    if (test(row))
                        return row
            return null
        }
        onCursorChanged: {
            const row = list.rowWhere(shown => shown.position === list.cursor)
            list.cursorKey = row ? row.key : ""
        }
        // The rows are made anew whenever the sidebar changes (a screen chosen, a scan ended):
        // the place the list was scrolled to comes back once they are laid out again, so the
        // row that has the keys stays in sight.
        property real keptY: -1
        Connections {
            target: sidebar.shell
            function onSidebarChanged() {
                list.keptY = list.contentY
                if (list.cursor < 0)
                    return
                const row = list.rowWhere(shown => shown.key === list.cursorKey)
                list.cursor = row ? row.position : list.shownPosition()
            }
        }
        onActiveFocusChanged: if (activeFocus && (cursor < 0 || cursor >= rowCount)) cursor = shownPosition()
        Keys.onPressed: (event) => {
            const next = Keyboard.listStep(event.key, list.cursor, list.rowCount, 8)
            if (next >= 0) {
                list.cursor = next
                event.accepted = true
            } else if (Keyboard.activates(event.key) && list.cursor >= 0) {
                sidebar.shell.activateSidebarPosition(list.cursor)
                event.accepted = true
            }
        }

        Column {
            id: sections
            y: 8
            width: list.width
            spacing: 6
            onPositioningComplete: {
                if (list.keptY < 0)
                    return
                list.contentY = Math.min(list.keptY, Math.max(0, list.contentHeight - list.height))
                list.keptY = -1
            }

            Repeater {
                model: sidebar.shell.sidebar
                delegate: Column {
                    id: section
                    required property var modelData
                    required property int index
                    width: sections.width
                    spacing: 1

                    Text {
                        visible: section.modelData.header !== ""
                        leftPadding: 16
                        topPadding: 8
                        bottomPadding: 4
                        text: section.modelData.header
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Colors.textTertiary
                    }
                    Repeater {
                        model: section.modelData.rows
                        delegate: SidebarRow {
                            required property var modelData
                            required property int index
                            width: section.width
                            row: modelData
                            current: list.activeFocus && list.cursor === modelData.position
                            onActivated: {
                                list.cursor = modelData.position
                                sidebar.shell.activateSidebarRow(section.index, index)
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: promise.implicitHeight + 20
        color: Colors.panel(0.8, Theme.dark)

        Row {
            id: promise
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            width: parent.width - 28

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Symbols.glyph("lock.shield.fill")
                font.family: Symbols.fontFamily
                font.pixelSize: 14
                color: Colors.green
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 22
                wrapMode: Text.Wrap
                text: qsTr("Everything goes to the Trash first. Undo anytime.")
                font.pixelSize: 11
                color: Colors.textSecondary
            }
        }
    }
}
