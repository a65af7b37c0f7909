pragma ComponentBehavior: Bound
import QtQuick
import Baylark.Kit
import Baylark.Shared

// Space held by deleted files that running programs keep open, with what gets each part back.
// Draws nothing until the model's report is large enough.
Item {
    id: root

    required property GhostPresenter presenter

    implicitHeight: root.presenter.shown ? card.implicitHeight : 0
    visible: root.presenter.shown
    opacity: root.presenter.shown ? 1 : 0
    Behavior on opacity {
        NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
    }

    Component.onCompleted: root.presenter.refresh()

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
                    base: Colors.violet
                    size: 34
                }
                Column {
                    width: parent.width - 46
                    spacing: 2
                    Text {
                        objectName: "ghostHeader"
                        width: parent.width
                        text: root.presenter.headerTitle
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: root.presenter.headerDetail
                        font.pixelSize: 11
                        color: Colors.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
            }

            Repeater {
                model: root.presenter.rows
                delegate: Item {
                    id: row
                    required property int pid
                    required property string name
                    required property string files
                    required property string size
                    required property string kind
                    required property string action
                    required property string tooltip
                    required property bool quitting
                    required property string iconSource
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
                            source: row.iconSource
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
                            text: row.name
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Colors.textPrimary
                            elide: Text.ElideRight
                        }
                        Text {
                            text: row.files
                            font.pixelSize: TypeScale.caption
                            color: Colors.textTertiary
                        }
                    }
                    Text {
                        id: size
                        anchors.right: action.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.size
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                    }
                    Item {
                        id: action
                        readonly property bool hasButton: row.kind === "application"
                                                          || row.kind === "simulator"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: hasButton ? button.implicitWidth : note.implicitWidth
                        height: hasButton ? button.implicitHeight : note.implicitHeight

                        SecondaryButton {
                            id: button
                            objectName: "ghostAction"
                            visible: action.hasButton
                            text: row.action
                            enabled: !row.quitting
                            onClicked: row.kind === "simulator"
                                       ? root.presenter.shutDownSimulators()
                                       : root.presenter.quit(row.pid)
                        }
                        Text {
                            id: note
                            objectName: "ghostNote"
                            visible: !action.hasButton
                            text: row.action
                            font.pixelSize: TypeScale.caption
                            color: Colors.textTertiary
                            HoverHandler { id: noteHover }
                            ToolTipText {
                                shown: noteHover.hovered
                                text: row.tooltip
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
            color: Colors.onTint
        }
    }
}
