import QtQuick
import Baylark.Kit
import Baylark.Shell
import Baylark.Shared

// The window's content: the sidebar column and the routed detail column, with the toolbar, the
// toast, the review sheet, the flights into the Collector and the move-to-Trash confirmation
// over them. The sidebar gives way to the welcome and
// access screens and comes back, animated, when they are left. Focus scopes down to the routed
// screen, so the screen's keys work as soon as it shows.
FocusScope {
    id: content

    required property WindowModel shell
    // All columns, or the detail column only; the toggle changes it outside onboarding.
    property bool sidebarShown: !shell.onboarding
    readonly property real sidebarWidth: 256

    Connections {
        target: content.shell
        function onOnboardingChanged() { content.sidebarShown = !content.shell.onboarding }
        // A search result opened or the query cleared: the screen shown takes the keys. So does
        // the map when a scan ends on it, from the sidebar row or button that started the scan.
        function onChanged() {
            const before = content.shownRoute
            content.shownRoute = content.shell.route
            const leftSearch = before === "search" && content.shownRoute !== "search"
            const scanned = before === "scanning" && content.shownRoute === "explore"
            if ((leftSearch && toolbar.searchHasKeys) || (scanned && !toolbar.searchHasKeys))
                content.giveScreenTheKeys()
        }
    }
    property string shownRoute: shell.route

    // The routed screen, and on the explore screen its map, take the keys.
    function giveScreenTheKeys() {
        router.forceActiveFocus(Qt.OtherFocusReason)
        content.shell.explorePresenter.requestMapKeys()
    }

    SidebarView {
        id: sidebar
        objectName: "sidebar"
        shell: content.shell
        width: content.sidebarWidth
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        x: content.sidebarShown ? 0 : -width
        visible: x > -width
        Behavior on x {
            NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
        }
    }

    FocusScope {
        id: detail
        objectName: "detail"
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        clip: true
        focus: true

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Vertical
                GradientStop { position: 0; color: Colors.canvasTop }
                GradientStop { position: 1; color: Colors.canvasBottom }
            }
        }

        WindowToolbar {
            id: toolbar
            objectName: "toolbar"
            shell: content.shell
            sidebarShown: content.sidebarShown
            onToggleSidebar: content.sidebarShown = !content.sidebarShown
            onSearchDone: content.giveScreenTheKeys()
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
        }

        DetailRouter {
            id: router
            objectName: "router"
            shell: content.shell
            focus: true
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: toolbar.bottom
            anchors.bottom: parent.bottom
        }
    }

    ToastView {
        objectName: "toast"
        shell: content.shell
        // Above the Collector bar while it shows, 12 points clear of it.
        lift: {
            const bar = content.shell.collectorPresenter.collectorFrame
            if (bar.height <= 0)
                return 0
            return Math.max(0, content.height - content.mapFromItem(null, 0, bar.y).y - 12)
        }
        // Over the screen's column, clear of the sidebar and its note at the foot.
        maxWidth: detail.width - 48
        anchors.horizontalCenter: detail.horizontalCenter
        anchors.bottom: parent.bottom
    }

    PreviewPanel {
        objectName: "preview"
        shell: content.shell
    }

    ReviewOverlay {
        shell: content.shell
    }

    TrashConfirmation {
        objectName: "confirmation"
        shell: content.shell
    }

    FlightLayer {
        objectName: "flights"
        anchors.fill: parent
        presenter: content.shell.collectorPresenter
    }
}
