import QtQuick
import Baylark.Widget

// The medium family: the ring with the share in use, and beside it the free space, the
// forecast, the 30-day chart and the detail rows.
Row {
    id: view

    required property StorageWidgetModel model

    spacing: 16

    RingBlock {
        anchors.verticalCenter: parent.verticalCenter
        width: 108
        height: 108
        model: view.model
        padding: 18
        value: view.model.percentText
        valueSize: 20
        valueShrink: 0.6
        caption: qsTr("used")
    }
    Column {
        id: column
        width: view.width - 108 - view.spacing
        height: view.height
        spacing: 0

        Row {
            id: freeLine
            spacing: 5
            Text {
                id: freeBytes
                objectName: "freeBytes"
                text: view.model.freeText
                font.pixelSize: 22
                font.bold: true
                color: view.model.primary
            }
            Text {
                anchors.baseline: freeBytes.baseline
                text: qsTr("available")
                font.pixelSize: 12
                font.weight: Font.Medium
                color: view.model.secondary
            }
        }
        Item {
            width: column.width
            height: trend.height + 1
            TrendLabel {
                id: trend
                y: 1
                model: view.model
                size: 11
                available: column.width
            }
        }
        Item {
            width: column.width
            height: Math.max(0, column.height - freeLine.height - trend.height - 1
                             - (rows.visible ? rows.height : 0))
            FreeSpaceSparkline {
                objectName: "sparkline"
                Accessible.role: Accessible.Chart
                Accessible.name: qsTr("Free space, last 30 days")
                anchors.fill: parent
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                points: view.model.sparkPoints
                segments: view.model.sparkSegments
                fullColor: view.model.fullColor
                primary: view.model.primary
            }
        }
        Column {
            id: rows
            objectName: "rows"
            visible: view.model.reclaimableShown || view.model.growerShown
            spacing: 4

            InfoRow {
                objectName: "reclaimableRow"
                visible: view.model.reclaimableShown
                symbol: "sparkles"
                tint: view.model.green
                Row {
                    Text {
                        text: view.model.reclaimableText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: view.model.primary
                    }
                    Text {
                        text: qsTr(" can be freed")
                        font.pixelSize: 11
                        color: view.model.secondary
                    }
                }
            }
            InfoRow {
                id: growerRow
                objectName: "growerRow"
                visible: view.model.growerShown
                symbol: "arrow.up.forward"
                tint: view.model.amber

                readonly property real room: column.width - 14 - spacing
                readonly property bool full: view.model.growerFits(
                    nameMetrics.advanceWidth + 4 + weekMetrics.advanceWidth, room)

                TextMetrics {
                    id: nameMetrics
                    text: view.model.growerName
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
                TextMetrics {
                    id: weekMetrics
                    text: view.model.growerWeekText
                    font.pixelSize: 11
                }

                Row {
                    id: fullForm
                    objectName: "growerFull"
                    visible: growerRow.full
                    spacing: 4
                    Text {
                        text: view.model.growerName
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: view.model.primary
                    }
                    Text {
                        text: view.model.growerWeekText
                        font.pixelSize: 11
                        color: view.model.secondary
                    }
                }
                Row {
                    objectName: "growerShort"
                    visible: !growerRow.full
                    spacing: 4
                    Text {
                        objectName: "growerShortName"
                        width: Math.min(implicitWidth, growerRow.room - shortBytes.implicitWidth - 4)
                        text: view.model.growerName
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        color: view.model.primary
                    }
                    Text {
                        id: shortBytes
                        text: view.model.growerShortText
                        font.pixelSize: 11
                        color: view.model.secondary
                    }
                }
            }
        }
    }
}
