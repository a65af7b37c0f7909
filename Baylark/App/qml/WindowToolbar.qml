import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.App
import Baylark.Explore
import Baylark.Search

// The detail column's toolbar: the sidebar toggle outside onboarding and, in the ready phase,
// the explore screen's breadcrumbs and view-mode switch, Rescan and the search field (Ctrl+F
// focuses it).
Item {
    id: bar

    required property WindowModel shell
    required property bool sidebarShown
    signal toggleSidebar

    implicitHeight: 52

    IconButton {
        objectName: "sidebarToggle"
        visible: !bar.shell.onboarding
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        symbol: "square.grid.2x2.fill"
        text: bar.sidebarShown ? qsTr("Hide Sidebar") : qsTr("Show Sidebar")
        onClicked: bar.toggleSidebar()
    }

    Breadcrumbs {
        objectName: "breadcrumbs"
        visible: bar.shell.showBreadcrumbs
        x: 56
        anchors.verticalCenter: parent.verticalCenter
        presenter: bar.shell.explorePresenter
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Row {
            id: modes
            objectName: "viewModeSwitch"
            visible: bar.shell.showViewModeSwitch
            anchors.verticalCenter: parent.verticalCenter
            width: 180
            Accessible.name: qsTr("View")
            Repeater {
                model: [qsTr("Map"), qsTr("Rings"), qsTr("List")]
                delegate: Rectangle {
                    id: segment
                    objectName: "viewModeSegment" + index
                    required property string modelData
                    required property int index
                    width: modes.width / 3
                    height: 26
                    radius: 6
                    readonly property bool available: bar.shell.viewModeAvailable(index)
                    opacity: available ? 1 : 0.4
                    color: bar.shell.viewMode === index ? Colors.panel(1, Theme.dark) : Colors.hoverFill
                    border.width: 1
                    border.color: Colors.hairline
                    Text {
                        anchors.centerIn: parent
                        text: segment.modelData
                        font.pixelSize: 12
                        font.weight: bar.shell.viewMode === segment.index ? Font.DemiBold : Font.Normal
                        color: Colors.textPrimary
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: segment.available
                        onClicked: bar.shell.viewMode = segment.index
                    }
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData
                }
            }
        }
        SearchField {
            id: searchField
            visible: bar.shell.ready
            anchors.verticalCenter: parent.verticalCenter
            presenter: bar.shell.searchPresenter
        }
        SecondaryButton {
            objectName: "rescan"
            visible: bar.shell.showRescan
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Rescan")
            symbol: "arrow.clockwise"
            ToolTip.text: qsTr("Rescan")
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: bar.shell.rescan()
        }
    }

    Shortcut {
        sequence: StandardKey.Find
        enabled: bar.shell.ready
        onActivated: searchField.forceActiveFocus()
    }
}
