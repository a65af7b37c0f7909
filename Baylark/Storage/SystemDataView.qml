pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Storage

// Why the disk's figures differ: the startup disk as one bar of parts with their rows, and the
// fixed explanations; a progress line while the disk is read, the failure when it could not be.
// Up, Down and the page keys scroll.
FocusScope {
    id: root

    required property SystemDataPresenter presenter
    readonly property color slate: Colors.slate

    focus: true
    Component.onCompleted: root.presenter.appeared()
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
        objectName: "systemDataScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            x: 24
            y: 24
            width: flick.width - 48
            spacing: 20

            Row {
                width: parent.width
                spacing: 14
                IconBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "gearshape.2.fill"
                    base: root.slate
                    size: 52
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 52 - 14
                    spacing: 3
                    Text {
                        text: root.presenter.title
                        font.pixelSize: 26
                        font.bold: true
                        color: Colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: root.presenter.subtitle
                        font.pixelSize: 13
                        color: Colors.textSecondary
                    }
                }
            }

            Item {
                objectName: "systemDataLoading"
                visible: root.presenter.state === SystemDataPresenter.Loading
                width: column.width
                height: 200
                Column {
                    anchors.centerIn: parent
                    spacing: 10
                    BusyIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        running: parent.parent.visible
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: root.presenter.loadingText
                        font.pixelSize: 13
                        color: Colors.textSecondary
                    }
                }
            }

            UnavailableView {
                objectName: "systemDataFailed"
                visible: root.presenter.state === SystemDataPresenter.Failed
                width: column.width
                height: 260
                placeholder: root.presenter.placeholder
            }

            Card {
                objectName: "barCard"
                visible: root.presenter.state === SystemDataPresenter.Loaded
                radius: 16
                width: column.width
                height: barColumn.implicitHeight + 36

                Column {
                    id: barColumn
                    x: 18
                    y: 18
                    width: parent.width - 36
                    spacing: 14

                    Item {
                        width: parent.width
                        height: Math.max(diskTitle.implicitHeight, usage.implicitHeight)
                        Text {
                            id: diskTitle
                            text: root.presenter.diskTitle
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: Colors.textPrimary
                        }
                        Text {
                            id: usage
                            objectName: "diskUsage"
                            anchors.right: parent.right
                            anchors.baseline: diskTitle.baseline
                            textFormat: Text.StyledText
                            font.pixelSize: 12
                            color: Colors.textSecondary
                            function escaped(text) {
                                return text.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                            }
                            text: "<b>" + escaped(root.presenter.usage.used) + "</b>"
                                  + escaped(root.presenter.usage.usedOf)
                                  + escaped(root.presenter.usage.capacity)
                                  + escaped(root.presenter.usage.separator)
                                  + "<b>" + escaped(root.presenter.usage.free) + "</b>"
                                  + escaped(root.presenter.usage.freeWord)
                        }
                    }

                    Item {
                        id: bar
                        objectName: "systemDataBar"
                        width: parent.width
                        height: 18
                        // Read again with every change of the reconciliation.
                        readonly property var layout: root.presenter.state === SystemDataPresenter.Loaded
                                                      ? root.presenter.barLayout(width) : []
                        onLayoutChanged: barPaint.requestPaint()
                        // The track, then one segment per part, all clipped to a capsule.
                        Canvas {
                            id: barPaint
                            anchors.fill: parent
                            property color track: Colors.track
                            property var colors: []
                            onTrackChanged: requestPaint()
                            onWidthChanged: requestPaint()
                            Connections {
                                target: root.presenter
                                function onChanged() { barPaint.requestPaint() }
                            }
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                const r = height / 2
                                ctx.beginPath()
                                ctx.moveTo(r, 0)
                                ctx.lineTo(width - r, 0)
                                ctx.arc(width - r, r, r, -Math.PI / 2, Math.PI / 2, false)
                                ctx.lineTo(r, height)
                                ctx.arc(r, r, r, Math.PI / 2, 3 * Math.PI / 2, false)
                                ctx.closePath()
                                ctx.clip()
                                const places = bar.layout
                                if (places.length === 0)
                                    return
                                const trackPlace = places[places.length - 1]
                                ctx.fillStyle = track
                                ctx.fillRect(trackPlace.x, 0, trackPlace.width, height)
                                for (let i = 0; i < places.length - 1; ++i) {
                                    const part = root.presenter.parts.get(i)
                                    ctx.fillStyle = Colors.withAlpha(part.color, part.segmentOpacity)
                                    ctx.fillRect(places[i].x, 0, places[i].width, height)
                                }
                            }
                        }
                        Repeater {
                            model: root.presenter.parts
                            delegate: Item {
                                required property int index
                                required property string tooltip
                                readonly property var place: bar.layout[index]
                                objectName: "segment" + index
                                x: place ? place.x : 0
                                width: place ? place.width : 0
                                height: bar.height
                                HoverHandler { id: segmentHover }
                                ToolTip.visible: segmentHover.hovered
                                ToolTip.text: tooltip
                            }
                        }
                    }

                    Column {
                        width: parent.width
                        Repeater {
                            model: root.presenter.parts
                            delegate: Item {
                                id: part
                                required property int index
                                required property string title
                                required property string detail
                                required property string size
                                required property color color
                                objectName: "partRow" + index
                                width: parent.width
                                height: texts.implicitHeight + 18 + 1
                                Rectangle {
                                    anchors.verticalCenter: texts.verticalCenter
                                    width: 10
                                    height: 10
                                    radius: 3
                                    color: part.color
                                }
                                Column {
                                    id: texts
                                    x: 22
                                    y: 9
                                    width: parent.width - 22 - 12 - sizeText.implicitWidth
                                    spacing: 2
                                    Text {
                                        objectName: "partTitle"
                                        width: parent.width
                                        text: part.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: 13
                                        font.weight: Font.Medium
                                        color: Colors.textPrimary
                                    }
                                    Text {
                                        width: parent.width
                                        text: part.detail
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.pixelSize: 11
                                        color: Colors.textSecondary
                                    }
                                }
                                Text {
                                    id: sizeText
                                    anchors.right: parent.right
                                    anchors.verticalCenter: texts.verticalCenter
                                    text: part.size
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: Colors.textPrimary
                                }
                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: 1
                                    color: Colors.hairline
                                    opacity: 0.5
                                }
                            }
                        }
                    }
                }
            }

            Card {
                objectName: "whyCard"
                visible: root.presenter.state === SystemDataPresenter.Loaded
                radius: 16
                width: column.width
                height: whyColumn.implicitHeight + 36

                Column {
                    id: whyColumn
                    x: 18
                    y: 18
                    width: parent.width - 36
                    spacing: 12
                    Text {
                        text: root.presenter.whyTitle
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                    }
                    Repeater {
                        model: root.presenter.explanations
                        delegate: Row {
                            id: why
                            required property var modelData
                            width: whyColumn.width
                            spacing: 12
                            IconBadge {
                                symbol: why.modelData.symbol
                                base: root.slate
                                size: 26
                            }
                            Column {
                                width: why.width - 26 - 12
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: why.modelData.title
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Colors.textPrimary
                                }
                                Text {
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: why.modelData.text
                                    font.pixelSize: 12
                                    color: Colors.textSecondary
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
