pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Trends

// The watched folders that grew most in the last week, largest first, each with its bar.
Card {
    id: card

    required property TrendsPresenter presenter
    // The bars rest at their smallest width until the screen has appeared, then grow once.
    property bool drawn: false
    readonly property color amber: Colors.safetyColor("review", Theme.dark)

    objectName: "growthCard"
    radius: 14
    implicitHeight: column.implicitHeight + 36

    Column {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 10

        Item {
            width: parent.width
            height: title.implicitHeight
            Text {
                id: title
                text: qsTr("What grew this week")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Colors.textPrimary
            }
            ActivitySpinner {
                objectName: "measuringSpinner"
                visible: card.presenter.measuring
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            objectName: "growthEmpty"
            visible: rows.count === 0
            width: parent.width
            text: card.presenter.growthEmptyText
            font.pixelSize: 13
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
        Repeater {
            id: rows
            model: card.presenter.growth

            Item {
                id: row
                required property int index
                required property string name
                required property string shown
                required property string sizeText
                required property real share

                objectName: "growthRow"
                width: column.width
                height: Math.max(texts.implicitHeight, 28)

                Text {
                    id: arrow
                    width: 18
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: Symbols.glyph("arrow.up.right")
                    font.family: Symbols.fontFamily
                    font.pixelSize: 15
                    color: card.amber
                    Accessible.ignored: true
                }
                Column {
                    id: texts
                    anchors.left: arrow.right
                    anchors.leftMargin: 10
                    anchors.right: size.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        width: parent.width
                        text: row.name
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Colors.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "growthPath"
                        width: parent.width
                        text: row.shown
                        font.pixelSize: 10
                        color: Colors.textTertiary
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                    Item {
                        width: parent.width
                        height: 4
                        Rectangle {
                            objectName: "growthBar"
                            height: 4
                            radius: 2
                            color: Colors.withAlpha(card.amber, 0.55)
                            width: card.presenter.growthBarWidth(row.share, parent.width,
                                                                 card.drawn)
                            Behavior on width {
                                NumberAnimation {
                                    duration: card.presenter.riseDuration
                                    easing: card.presenter.riseEasing
                                }
                            }
                        }
                    }
                }
                Text {
                    id: size
                    anchors.right: reveal.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.sizeText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Colors.textPrimary
                }
                IconButton {
                    id: reveal
                    objectName: "revealButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "magnifyingglass"
                    text: qsTr("Reveal in Files")
                    ToolTip.text: text
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: card.presenter.reveal(row.index)
                }
            }
        }
    }
}
