import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Shell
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
    // The search was left with Escape: the screen takes the keys again.
    signal searchDone
    readonly property bool searchHasKeys: searchField.activeFocus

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

        SegmentedControl {
            id: modes
            objectName: "viewModeSwitch"
            visible: bar.shell.showViewModeSwitch
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: qsTr("View")
            labels: [qsTr("Map"), qsTr("Rings"), qsTr("List")]
            chosen: bar.shell.viewMode
            available: [0, 1, 2].map(mode => bar.shell.viewModeAvailable(mode))
            segmentWidth: 60
            segmentName: "viewModeSegment"
            onPicked: (mode) => bar.shell.viewMode = mode
        }
        SearchField {
            id: searchField
            visible: bar.shell.ready
            anchors.verticalCenter: parent.verticalCenter
            presenter: bar.shell.searchPresenter
            onDone: bar.searchDone()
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
