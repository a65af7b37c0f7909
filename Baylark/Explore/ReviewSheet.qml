import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Explore

// The last step before anything is removed: every collected item with how it will go.
FocusScope {
    id: root

    required property QtObject model
    readonly property ExploreState state: ExploreState { model: root.model }
    readonly property color amber: Theme.dark ? Qt.rgba(1.0, 0.74, 0.32, 1) : Qt.rgba(0.6, 0.36, 0.0, 1)
    readonly property color amberPastel: Theme.dark ? Qt.rgba(1.0, 0.74, 0.32, 0.16)
                                                    : Qt.rgba(1.0, 0.96, 0.88, 1)

    width: 620
    implicitHeight: column.implicitHeight + 44
    focus: true
    Keys.onEscapePressed: root.state.closeReview()
    // Return frees only when the button would; it is taken either way.
    Keys.onReturnPressed: root.state.freeUp()
    Keys.onEnterPressed: root.state.freeUp()

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Colors.canvasTop
    }

    Column {
        id: column
        x: 22
        y: 22
        width: root.width - 44
        spacing: 16

        Row {
            spacing: 12
            width: parent.width
            IconBadge {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "sparkles"
                base: Qt.rgba(0.18, 0.75, 0.61, 1)
                size: 40
            }
            Column {
                width: parent.width - 52
                Text {
                    objectName: "reviewTitle"
                    text: root.state.reviewTitle
                    font.pixelSize: 22
                    font.bold: true
                    color: Colors.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: ExploreTexts.text("Items go to the Trash (undo with Ctrl+Z). Tool-managed items, like simulators, are removed by their own tool.")
                    font.pixelSize: 14
                    color: Colors.textSecondary
                }
                Row {
                    objectName: "permanentWarning"
                    visible: root.state.permanentWarning !== ""
                    spacing: 4
                    Text {
                        text: Symbols.glyph("exclamationmark.triangle.fill")
                        font.family: Symbols.fontFamily
                        font.pixelSize: 14
                        color: root.amber
                    }
                    Text {
                        text: root.state.permanentWarning
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: root.amber
                    }
                }
            }
        }

        Rectangle {
            objectName: "reviewList"
            visible: root.state.hasTree
            width: parent.width
            height: Math.max(260, Math.min(list.contentHeight, 420))
            radius: 10
            color: Colors.panel(0.55, Theme.dark)
            clip: true
            ListView {
                id: list
                anchors.fill: parent
                anchors.margins: 8
                model: root.state.reviewRows
                delegate: Item {
                    id: rowItem
                    required property var modelData
                    required property int index
                    objectName: "reviewRow" + index
                    width: list.width
                    height: rowLine.implicitHeight + 4
                    Row {
                        id: rowLine
                        y: 2
                        width: parent.width
                        spacing: 10
                        IconBadge {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: rowItem.modelData.symbol
                            category: rowItem.modelData.category
                            base: Colors.categoryTint(rowItem.modelData.category)
                            size: 26
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: rowLine.width - 26 - trailing.width - 20
                            spacing: 1
                            Text {
                                width: parent.width
                                text: rowItem.modelData.name
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: Colors.textPrimary
                            }
                            Text {
                                width: parent.width
                                text: rowItem.modelData.path
                                maximumLineCount: 1
                                elide: Text.ElideMiddle
                                font.pixelSize: 12
                                color: Colors.textTertiary
                            }
                        }
                        Row {
                            id: trailing
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Rectangle {
                                objectName: "commandChip"
                                visible: rowItem.modelData.isCommand
                                anchors.verticalCenter: parent.verticalCenter
                                width: chipText.implicitWidth + 12
                                height: chipText.implicitHeight + 4
                                radius: height / 2
                                color: Colors.hoverFill
                                Text {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: rowItem.modelData.chip
                                    font.family: "monospace"
                                    font.pixelSize: 11
                                    color: Colors.textSecondary
                                }
                                HoverHandler { id: chipHover }
                                ToolTip.visible: chipHover.hovered
                                ToolTip.text: rowItem.modelData.badgeTooltip
                            }
                            Rectangle {
                                objectName: "permanentChip"
                                visible: rowItem.modelData.permanent
                                anchors.verticalCenter: parent.verticalCenter
                                width: permanentText.implicitWidth + 12
                                height: permanentText.implicitHeight + 4
                                radius: height / 2
                                color: root.amberPastel
                                Text {
                                    id: permanentText
                                    anchors.centerIn: parent
                                    text: ExploreTexts.text("Permanent")
                                    font.pixelSize: 10
                                    font.weight: Font.DemiBold
                                    color: root.amber
                                }
                            }
                            Text {
                                objectName: "skippedMarker"
                                visible: rowItem.modelData.isBlocked
                                anchors.verticalCenter: parent.verticalCenter
                                text: Symbols.glyph("nosign")
                                font.family: Symbols.fontFamily
                                font.pixelSize: 14
                                color: Colors.textTertiary
                                HoverHandler { id: skipHover }
                                ToolTip.visible: skipHover.hovered
                                ToolTip.text: rowItem.modelData.badgeTooltip
                            }
                            Rectangle {
                                visible: rowItem.modelData.hasSafety
                                anchors.verticalCenter: parent.verticalCenter
                                width: 7
                                height: 7
                                radius: 3.5
                                color: rowItem.modelData.hasSafety
                                       ? Colors.safetyColor(rowItem.modelData.safety, Theme.dark)
                                       : "transparent"
                                HoverHandler { id: dotHover }
                                ToolTip.visible: dotHover.hovered
                                ToolTip.text: rowItem.modelData.safetyTooltip ?? ""
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: rowItem.modelData.size
                                font.pixelSize: 13
                                color: Colors.textSecondary
                            }
                            IconButton {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "minus"
                                Accessible.name: ExploreTexts.text("Remove from Collector")
                                onClicked: root.state.collect(rowItem.modelData.node)
                            }
                        }
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: Math.max(cancelButton.height, freeButton.height)
            SecondaryButton {
                id: cancelButton
                objectName: "reviewCancel"
                large: true
                text: ExploreTexts.text("Cancel")
                onClicked: root.state.closeReview()
            }
            PrimaryButton {
                id: freeButton
                objectName: "freeButton"
                anchors.right: parent.right
                large: true
                tint: Qt.rgba(0.25, 0.47, 0.98, 1)
                symbol: "trash"
                text: root.state.freeButtonText
                enabled: root.state.canFreeUp
                onClicked: root.state.freeUp()
            }
        }
    }
}
