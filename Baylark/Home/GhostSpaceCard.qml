pragma ComponentBehavior: Bound
import QtQuick
import Baylark.Kit
import Baylark.Home

// Space held by deleted files that running programs keep open, with what gets each part back.
// Draws nothing until the model's report is large enough.
Item {
    id: root

    required property QtObject model

    implicitHeight: ghost.shown ? card.implicitHeight : 0
    visible: ghost.shown
    opacity: ghost.shown ? 1 : 0
    Behavior on opacity {
        NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
    }

    GhostPresenter {
        id: ghost
        model: root.model
    }
    Component.onCompleted: ghost.refresh()

    Card {
        id: card
        width: root.width
        radius: 14
        implicitHeight: column.implicitHeight + 32

        Column {
            id: column
            x: 16
            y: 16
            width: card.width - 32
            spacing: 12

            Row {
                width: parent.width
                spacing: 12
                IconBadge {
                    symbol: "eye.slash.fill"
                    base: Qt.rgba(0.55, 0.49, 0.96, 1)
                    size: 34
                }
                Column {
                    width: parent.width - 46
                    spacing: 2
                    Text {
                        objectName: "ghostHeader"
                        width: parent.width
                        text: ghost.headerTitle
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: ghost.headerDetail
                        font.pixelSize: 11
                        color: Colors.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
            }

            Repeater {
                model: ghost.rows
                delegate: Item {
                    id: row
                    required property var modelData
                    objectName: "ghostRow"
                    width: column.width
                    height: Math.max(32, names.implicitHeight)

                    Item {
                        id: icon
                        width: 24
                        height: 24
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                        Image {
                            id: appIcon
                            objectName: "ghostAppIcon"
                            anchors.fill: parent
                            source: row.modelData.iconSource
                            sourceSize.width: 48
                            sourceSize.height: 48
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                            visible: status === Image.Ready
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: appIcon.status !== Image.Ready
                            text: Symbols.glyph("gearshape.fill")
                            font.family: Symbols.fontFamily
                            font.pixelSize: 18
                            color: Colors.textTertiary
                        }
                    }
                    Column {
                        id: names
                        anchors.left: icon.right
                        anchors.leftMargin: 10
                        anchors.right: size.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1
                        Text {
                            width: parent.width
                            text: row.modelData.name
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Colors.textPrimary
                            elide: Text.ElideRight
                        }
                        Text {
                            text: row.modelData.files
                            font.pixelSize: 10
                            color: Colors.textTertiary
                        }
                    }
                    Text {
                        id: size
                        anchors.right: action.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.size
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                    }
                    Item {
                        id: action
                        readonly property bool hasButton: row.modelData.kind === "application"
                                                          || row.modelData.kind === "simulator"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: hasButton ? button.implicitWidth : note.implicitWidth
                        height: hasButton ? button.implicitHeight : note.implicitHeight

                        SecondaryButton {
                            id: button
                            objectName: "ghostAction"
                            visible: action.hasButton
                            text: row.modelData.action
                            enabled: !row.modelData.quitting
                            onClicked: row.modelData.kind === "simulator"
                                       ? ghost.shutDownSimulators()
                                       : ghost.quit(row.modelData.pid)
                        }
                        Text {
                            id: note
                            objectName: "ghostNote"
                            visible: !action.hasButton
                            text: row.modelData.action
                            font.pixelSize: 10
                            color: Colors.textTertiary
                            HoverHandler { id: noteHover }
                            ToolTipText {
                                shown: noteHover.hovered
                                text: row.modelData.tooltip
                            }
                        }
                    }
                }
            }
        }
    }

    component ToolTipText: Rectangle {
        property bool shown: false
        property alias text: label.text
        visible: shown && text !== ""
        y: -height - 4
        width: label.implicitWidth + 12
        height: label.implicitHeight + 8
        radius: 4
        color: Colors.ink
        Text {
            id: label
            anchors.centerIn: parent
            font.pixelSize: 10
            color: "white"
        }
    }
}
