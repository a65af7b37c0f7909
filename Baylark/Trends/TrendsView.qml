pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Shared
import Baylark.Trends

// Storage Weather: the forecast, the last 30 days of free space, what grew this week and the
// two switches that keep monitoring useful while the window is closed.
Item {
    id: root

    required property TrendsPresenter presenter
    // Visual state only: the chart's marks and the growth bars rise once, after the first show.
    property bool drawn: false

    focus: true
    // The page scrolls from the keyboard as soon as it shows.
    Keys.onUpPressed: flick.scrollBy(-60)
    Keys.onDownPressed: flick.scrollBy(60)
    Keys.onPressed: event => {
        const page = flick.height - 60;
        if (event.key === Qt.Key_PageDown || event.key === Qt.Key_Space)
            flick.scrollBy(page);
        else if (event.key === Qt.Key_PageUp)
            flick.scrollBy(-page);
        else if (event.key === Qt.Key_End)
            flick.scrollBy(flick.contentHeight);
        else if (event.key === Qt.Key_Home)
            flick.scrollBy(-flick.contentHeight);
        else
            return;
        event.accepted = true;
    }

    Component.onCompleted: {
        // Keys scroll the page at once, unless they stay with the sidebar row that opened it.
        if (Keyboard.keysFree(root))
            root.forceActiveFocus();
        root.presenter.appeared();
        riseTimer.start();
    }
    Component.onDestruction: root.presenter.disappeared()
    Timer {
        id: riseTimer
        interval: root.presenter.riseDelay
        onTriggered: root.drawn = true
    }

    Flickable {
        id: flick
        objectName: "trendsScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        function scrollBy(delta) {
            contentY = Math.max(0, Math.min(contentHeight - height, contentY + delta));
        }

        Column {
            id: column
            width: Math.min(900, flick.width - 48)
            x: (flick.width - width) / 2
            y: 24
            spacing: 18

            Row {
                objectName: "trendsHeader"
                width: column.width
                spacing: 14
                IconBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "cloud.sun.fill"
                    base: Colors.sky
                    size: 52
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        text: qsTr("Storage Weather")
                        font.pixelSize: 26
                        font.bold: true
                        color: Colors.textPrimary
                        Accessible.role: Accessible.Heading
                    }
                    Text {
                        text: qsTr("How your free space changes, and where it’s heading.")
                        font.pixelSize: 13
                        color: Colors.textSecondary
                    }
                }
            }

            StaggeredAppear {
                index: 0
                width: column.width
                height: weather.implicitHeight
                WeatherCard {
                    id: weather
                    width: column.width
                    presenter: root.presenter
                }
            }

            // The card keeps the figures of the volume it was first given.
            StaggeredAppear {
                objectName: "headroomCard"
                index: Math.max(0, root.presenter.headroomIndex)
                visible: root.presenter.hasVolume
                width: column.width
                height: headroomCard.implicitHeight
                HeadroomCard {
                    id: headroomCard
                    width: column.width
                    presenter: root.presenter.headroom
                }
            }

            StaggeredAppear {
                index: root.presenter.chartIndex
                width: column.width
                height: chart.implicitHeight
                FreeSpaceChartCard {
                    id: chart
                    width: column.width
                    presenter: root.presenter
                    drawn: root.drawn
                }
            }

            StaggeredAppear {
                index: root.presenter.growthIndex
                width: column.width
                height: growth.implicitHeight
                GrowthCard {
                    id: growth
                    width: column.width
                    presenter: root.presenter
                    drawn: root.drawn
                }
            }

            StaggeredAppear {
                index: root.presenter.settingsIndex
                width: column.width
                height: switches.implicitHeight
                MonitoringCard {
                    id: switches
                    width: column.width
                    presenter: root.presenter
                }
            }
        }
    }
}
