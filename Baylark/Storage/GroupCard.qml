pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Shared
import Baylark.Storage

// One rule group: its badge, title, verdict and size, the group's collect button (not on keep
// cards) and, when open, the rows of its largest items.
Card {
    id: root

    required property CategoryPresenter presenter
    // The card's row of the presenter's cards (ruleID, title, ..., items).
    required property var card

    radius: 14
    height: content.implicitHeight
    Behavior on height {
        enabled: !Theme.reduceMotion
        NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
    }
    clip: true

    Column {
        id: content
        width: root.width

        Row {
            id: header
            x: 14
            width: root.width - 28
            height: Math.max(badge.height, titles.implicitHeight) + 28
            spacing: 12

            IconBadge {
                id: badge
                anchors.verticalCenter: parent.verticalCenter
                symbol: root.card.symbol
                base: root.card.tint
                size: 36
            }
            Column {
                id: titles
                anchors.verticalCenter: parent.verticalCenter
                width: header.width - badge.width - sizes.width - trailing.width - 12 * 3
                spacing: 3
                Row {
                    spacing: 8
                    width: parent.width
                    Text {
                        id: titleText
                        objectName: "cardTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth,
                                        parent.width - (chip.visible ? chip.width + 8 : 0))
                        text: root.card.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                    }
                    SafetyChip {
                        id: chip
                        objectName: "safetyChip"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.card.showsSafety
                        safety: root.card.safety
                    }
                }
                Text {
                    visible: root.card.explain !== ""
                    width: parent.width
                    text: root.card.explain
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Colors.textSecondary
                }
                // Where Baylark offers no removal, what frees the space instead.
                Row {
                    objectName: "howTo"
                    visible: root.card.howTo !== ""
                    width: parent.width
                    spacing: 4
                    Text {
                        id: howToGlyph
                        text: Symbols.glyph("info.circle")
                        font.family: Symbols.fontFamily
                        font.pixelSize: 12
                        color: Colors.textSecondary
                    }
                    Text {
                        objectName: "howToText"
                        width: parent.width - howToGlyph.width - 4
                        text: root.card.howTo
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Colors.textPrimary
                    }
                }
            }
            Column {
                id: sizes
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "cardBytes"
                    anchors.right: parent.right
                    text: root.card.bytes
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Colors.textPrimary
                }
                Text {
                    anchors.right: parent.right
                    visible: root.card.itemCount !== ""
                    text: root.card.itemCount
                    font.pixelSize: 11
                    color: Colors.textSecondary
                }
            }
            Row {
                id: trailing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                IconButton {
                    objectName: "groupCollect"
                    visible: root.card.collectable
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: root.card.collect.symbol
                    tint: root.card.collect.accent ? Colors.green : Colors.textSecondary
                    text: root.card.collect.name
                    scale: root.card.collect.scale
                    Behavior on scale {
                        enabled: !Theme.reduceMotion
                        NumberAnimation { duration: Motion.livelyDuration; easing: Motion.lively }
                    }
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: root.card.collect.tooltip
                    onClicked: root.presenter.toggleGroup(root.card.ruleID)
                }
                IconButton {
                    objectName: "expand"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "chevron.down"
                    text: root.card.expandName
                    rotation: root.card.expanded ? 180 : 0
                    Behavior on rotation {
                        enabled: !Theme.reduceMotion
                        NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
                    }
                    onClicked: root.presenter.toggleExpanded(root.card.ruleID)
                }
            }
        }

        Rectangle {
            visible: root.card.expanded && root.card.items.length > 0
            x: 14
            width: root.width - 28
            height: 1
            color: Colors.hairline
        }

        Column {
            visible: root.card.expanded && root.card.items.length > 0
            width: root.width
            topPadding: 6
            bottomPadding: 6
            Repeater {
                model: root.card.expanded ? root.card.items : []
                delegate: Item {
                    id: item
                    required property var modelData
                    required property int index
                    objectName: "itemRow" + index
                    width: root.width
                    height: itemLine.height + 12

                    Row {
                        id: itemLine
                        x: 14
                        y: 6
                        width: parent.width - 28
                        height: Math.max(naming.implicitHeight, 28)
                        spacing: 10

                        Column {
                            id: naming
                            anchors.verticalCenter: parent.verticalCenter
                            width: itemLine.width - dateLabel.width - sizeText.width
                                   - buttons.width - 10 * 3
                            spacing: 1
                            Text {
                                visible: item.modelData.insightLine !== ""
                                width: parent.width
                                text: item.modelData.insightLine
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: Colors.textPrimary
                            }
                            Text {
                                objectName: "itemPath"
                                width: parent.width
                                text: item.modelData.path
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                font.pixelSize: item.modelData.insightLine !== "" ? 11 : 13
                                color: item.modelData.insightLine !== "" ? Colors.textTertiary
                                                                         : Colors.textPrimary
                            }
                        }
                        Row {
                            id: dateLabel
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 3
                            Text {
                                visible: item.modelData.lastUsed
                                anchors.verticalCenter: parent.verticalCenter
                                text: Symbols.glyph("clock")
                                font.family: Symbols.fontFamily
                                font.pixelSize: 11
                                color: Colors.textSecondary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: item.modelData.date
                                font.pixelSize: 11
                                color: item.modelData.lastUsed ? Colors.textSecondary
                                                               : Colors.textTertiary
                                HoverHandler { id: dateHover }
                                ToolTip.visible: item.modelData.lastUsed && dateHover.hovered
                                ToolTip.text: root.presenter.lastUsedLabel
                            }
                        }
                        Text {
                            id: sizeText
                            anchors.verticalCenter: parent.verticalCenter
                            width: 76
                            horizontalAlignment: Text.AlignRight
                            text: item.modelData.size
                            font.pixelSize: 13
                            color: Colors.textPrimary
                        }
                        Row {
                            id: buttons
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            IconButton {
                                objectName: "reveal"
                                symbol: "magnifyingglass"
                                text: root.presenter.revealLabel
                                ToolTip.visible: hovered
                                ToolTip.delay: 600
                                ToolTip.text: text
                                onClicked: root.presenter.reveal(item.modelData.node)
                            }
                            IconButton {
                                objectName: "trash"
                                visible: item.modelData.collectable
                                symbol: "trash"
                                text: root.presenter.trashLabel
                                ToolTip.visible: hovered
                                ToolTip.delay: 600
                                ToolTip.text: text
                                onClicked: root.presenter.askToTrash(item.modelData.node)
                            }
                            IconButton {
                                objectName: "itemCollect"
                                visible: item.modelData.collectable
                                symbol: item.modelData.collect.symbol
                                text: item.modelData.collect.name
                                onClicked: root.presenter.collect(item.modelData.node)
                            }
                        }
                    }
                }
            }
        }
    }
}
