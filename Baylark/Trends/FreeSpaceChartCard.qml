import QtQuick
import Baylark.Kit
import Baylark.Trends

// Free space of the last 30 days, one point a day; a placeholder below two days.
Card {
    id: card

    required property TrendsPresenter presenter
    // The marks rest at the floor until the screen has appeared, then rise once.
    property bool drawn: false

    objectName: "chartCard"
    radius: 14
    implicitHeight: column.implicitHeight + 36

    Column {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 12

        Text {
            text: qsTr("Free space, last 30 days")
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Colors.textPrimary
        }
        Item {
            objectName: "chartPlaceholder"
            visible: !card.presenter.showsChart
            width: parent.width
            height: 120
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                ActivitySpinner {
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("The chart fills in as days go by.")
                    font.pixelSize: 13
                    color: Colors.textSecondary
                }
            }
        }
        AreaChart {
            id: chart
            objectName: "freeSpaceChart"
            visible: card.presenter.showsChart
            width: parent.width
            height: 220
            values: card.presenter.chart
            tint: Colors.sky
            gridColor: Colors.hairline
            labelColor: Colors.textSecondary
            font.pixelSize: 10
            rise: card.drawn ? 1 : 0
            Behavior on rise {
                NumberAnimation {
                    duration: card.presenter.riseDuration
                    easing: card.presenter.riseEasing
                }
            }
            Accessible.role: Accessible.Chart
            Accessible.name: qsTr("Free space, last 30 days")
        }
    }
}
