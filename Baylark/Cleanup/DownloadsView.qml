import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Shared
import Baylark.Cleanup

// The Downloads Cleanup screen: the header with "Add All", one card per kind of finding with a
// row per file, the tidy view when nothing was found, and the Collector bar while it holds
// anything. Up, Down and the page keys scroll; Tab walks the buttons.
FocusScope {
    id: root

    required property DownloadsPresenter presenter
    // The window's Collector presenter: the Collector bar is the shared module's.
    required property CollectorPresenter collector

    focus: true
    Keys.onPressed: (event) => {
        const page = flick.height - 60
        const steps = {
            [Qt.Key_Down]: 40, [Qt.Key_Up]: -40,
            [Qt.Key_PageDown]: page, [Qt.Key_PageUp]: -page
        }
        if (!(event.key in steps))
            return
        const most = Math.max(0, flick.contentHeight - flick.height)
        flick.contentY = Math.max(0, Math.min(most, flick.contentY + steps[event.key]))
        event.accepted = true
    }

    Flickable {
        id: flick
        objectName: "downloadsScroll"
        anchors.fill: parent
        contentWidth: width
        // Below the last card, room for the Collector bar while it shows.
        contentHeight: column.implicitHeight + 48
                       + PanelMotion.panelInset(collectorLoader.active,
                                                collectorLoader.height,
                                                collectorLoader.anchors.bottomMargin)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Shown while there is something to scroll, and only then.
        ScrollBar.vertical: ScrollBar {
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: column
            x: 24
            y: 24
            width: flick.width - 48
            spacing: 18

            Row {
                id: header
                width: parent.width
                spacing: 14

                IconBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "arrow.down.circle.fill"
                    base: root.presenter.tint
                    size: 52
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: header.width - 52 - 14 - (addAll.visible ? addAll.width + 14 : 0)
                    spacing: 3
                    Text {
                        width: parent.width
                        text: root.presenter.title
                        elide: Text.ElideRight
                        font.pixelSize: 26
                        font.bold: true
                        color: Colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: root.presenter.subtitle
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Colors.textSecondary
                    }
                }
                PrimaryButton {
                    id: addAll
                    objectName: "downloadsAddAll"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.presenter.showsAddAll
                    large: true
                    tint: root.presenter.tint
                    symbol: "plus.circle.fill"
                    text: root.presenter.addAllLabel
                    onClicked: root.presenter.addAll()
                }
            }

            UnavailableView {
                objectName: "downloadsEmpty"
                visible: root.presenter.empty
                width: column.width
                height: visible ? 280 : 0
                placeholder: root.presenter.placeholder
            }

            Repeater {
                model: root.presenter.groups
                delegate: Card {
                    id: group
                    required property string kind
                    required property string title
                    required property var rows
                    objectName: "downloadsGroup:" + kind
                    width: column.width
                    height: groupColumn.implicitHeight
                    radius: 14

                    Column {
                        id: groupColumn
                        width: group.width
                        Text {
                            objectName: "groupTitle"
                            width: parent.width
                            padding: 14
                            text: group.title
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Colors.textPrimary
                        }
                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Colors.hairline
                        }
                        Repeater {
                            model: group.rows
                            delegate: Item {
                                id: row
                                required property var modelData
                                objectName: "downloadsRow:" + modelData.node
                                width: groupColumn.width
                                height: line.height + 16

                                Row {
                                    id: line
                                    x: 14
                                    y: 8
                                    width: parent.width - 28
                                    height: Math.max(naming.implicitHeight, 28)
                                    spacing: 10

                                    Text {
                                        width: 20
                                        anchors.verticalCenter: parent.verticalCenter
                                        horizontalAlignment: Text.AlignHCenter
                                        text: Symbols.glyph(row.modelData.symbol)
                                        font.family: Symbols.fontFamily
                                        font.pixelSize: 17
                                        color: root.presenter.tint
                                    }
                                    Column {
                                        id: naming
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: line.width - 20 - sizeText.width - buttons.width
                                               - 10 * 3
                                        spacing: 1
                                        Text {
                                            objectName: "rowName"
                                            width: parent.width
                                            text: row.modelData.name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideMiddle
                                            maximumLineCount: 1
                                            font.pixelSize: 13
                                            color: Colors.textPrimary
                                        }
                                        Text {
                                            objectName: "rowSentence"
                                            width: parent.width
                                            text: row.modelData.sentence
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: 11
                                            color: Colors.textSecondary
                                        }
                                    }
                                    Text {
                                        id: sizeText
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 80
                                        horizontalAlignment: Text.AlignRight
                                        text: row.modelData.size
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
                                            onClicked: root.presenter.reveal(row.modelData.node)
                                        }
                                        IconButton {
                                            objectName: "trash"
                                            symbol: "trash"
                                            text: root.presenter.trashLabel
                                            ToolTip.visible: hovered
                                            ToolTip.delay: 600
                                            ToolTip.text: text
                                            onClicked: root.presenter.moveToTrash(row.modelData.node)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: collectorLoader
        objectName: "collectorLoader"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        readonly property bool wanted: root.collector.collectedCount > 0
        // The bar stays until its way out has ended.
        property bool holding: false
        active: wanted || holding
        sourceComponent: CollectorBar {
            objectName: "collectorBar"
            presenter: root.collector
            wanted: collectorLoader.wanted
            // After a Free the keys go back to the header's action while it shows.
            keysAfter: addAll.visible ? addAll : null
            Component.onCompleted: collectorLoader.holding = true
            onGone: collectorLoader.holding = false
        }
    }
}
