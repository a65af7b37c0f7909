import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Explore

// The floating panel that describes the selected node and offers what can be done with it.
FloatingPanel {
    id: root

    required property ExplorePresenter presenter
    readonly property var current: root.presenter.inspector
    // What the panel shows: the last described node, kept while the panel goes out.
    property var info: ({})
    readonly property bool wanted: current.visible === true

    // 0 gone, 1 at rest. In: from 0.98 at the trailing edge, fading in, from beyond that edge;
    // out: to 0.98 there, fading. A node that vanished from the tree goes at once.
    property real progress: 0
    property bool inserting: true
    readonly property var look: PanelMotion.panelLook("inspector", inserting, progress,
                                                      PanelMotion.edgeTravel(width, 30))
    Component.onCompleted: {
        info = current
        progress = wanted ? 1 : 0
    }
    onCurrentChanged: {
        if (current.visible === true || current.leaves !== true)
            info = current
    }
    onWantedChanged: {
        appear.stop()
        disappear.stop()
        inserting = wanted
        if (Theme.reduceMotion || (!wanted && current.leaves !== true))
            progress = wanted ? 1 : 0
        else
            (wanted ? appear : disappear).restart()
    }
    NumberAnimation {
        id: appear
        target: root
        property: "progress"
        to: 1
        duration: Motion.standardDuration
        easing: Motion.standard
    }
    NumberAnimation {
        id: disappear
        target: root
        property: "progress"
        to: 0
        duration: Motion.pressDuration
        easing: Motion.press
    }
    opacity: look.opacity
    scale: look.scale
    // Set by the host when the panel stands at the leading corner: it comes and goes through
    // that edge.
    property bool leading: false
    transformOrigin: leading ? Item.Left : Item.Right
    transform: Translate { x: root.leading ? -root.look.offset : root.look.offset }
    enabled: wanted

    radius: 18
    visible: wanted || progress > 0
    width: 300
    // Set by the host: taller content scrolls inside the panel.
    property real maxHeight: Infinity
    implicitHeight: visible ? Math.min(body.implicitHeight + 32, Math.max(0, maxHeight)) : 0
    height: implicitHeight

    // Its clip stands 6 points outside the body, so a button's focus ring is drawn whole.
    Flickable {
        id: scroller
        objectName: "inspectorScroll"
        x: 10
        y: 10
        width: root.width - 20
        height: root.height - 20
        contentWidth: width
        contentHeight: body.implicitHeight + 12
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: body
            x: 6
            y: 6
            width: root.width - 32

            Row {
                id: topRow
                width: parent.width
                spacing: 12
                IconBadge {
                    symbol: root.info.symbol ?? "folder.fill"
                    base: Colors.categoryTint(root.info.category ?? "other")
                    size: 42
                }
                Column {
                    width: topRow.width - 42 - 12 - closeButton.width - 12
                    spacing: 2
                    Text {
                        objectName: "inspectorTitle"
                        width: parent.width
                        text: root.info.title ?? ""
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        visible: text !== ""
                        width: parent.width
                        text: root.info.subtitle ?? ""
                        font.pixelSize: 12
                        color: Colors.textSecondary
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "inspectorPath"
                        width: parent.width
                        text: root.info.path ?? ""
                        font.pixelSize: 11
                        color: Colors.textTertiary
                        maximumLineCount: 2
                        elide: Text.ElideMiddle
                    }
                }
                IconButton {
                    id: closeButton
                    objectName: "inspectorClose"
                    symbol: "xmark"
                    Accessible.name: qsTr("Close")
                    onClicked: root.presenter.clearSelection()
                }
            }

            Item { width: 1; height: 14 }

            Row {
                spacing: 4
                RollingText {
                    id: number
                    objectName: "sizeNumber"
                    identity: root.info.node
                    text: root.info.number ?? ""
                    font.pixelSize: 30
                    font.bold: true
                    font.letterSpacing: -0.8
                    color: Colors.textPrimary
                }
                Text {
                    objectName: "sizeUnit"
                    anchors.baseline: number.baseline
                    text: root.info.unit ?? ""
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: Colors.textSecondary
                }
            }

            Item { width: 1; height: 10 }

            Repeater {
                model: root.info.facts ?? []
                delegate: Column {
                    required property var modelData
                    width: body.width
                    Rectangle { width: parent.width; height: 1; color: Colors.hairline; opacity: 0.6 }
                    Item {
                        width: parent.width
                        height: label.implicitHeight + 14
                        Text {
                            id: label
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            font.pixelSize: 12
                            color: Colors.textSecondary
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.value
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Colors.textPrimary
                        }
                    }
                }
            }

            Item { width: 1; height: 12; visible: root.info.hasVerdict === true }
            Rectangle {
                objectName: "verdictChip"
                visible: root.info.hasVerdict === true
                implicitWidth: verdictRow.implicitWidth + 18
                implicitHeight: verdictRow.implicitHeight + 10
                width: implicitWidth
                height: implicitHeight
                radius: height / 2
                color: visible ? Colors.safetyBackground(root.info.safety, Theme.dark) : Colors.clear
                Row {
                    id: verdictRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: verdictText.color
                    }
                    Text {
                        id: verdictText
                        text: root.info.verdict ?? ""
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: root.info.hasVerdict === true
                               ? Colors.safetyColor(root.info.safety, Theme.dark) : Colors.clear
                    }
                }
            }
            Item { width: 1; height: 6; visible: root.info.hasVerdict === true }
            Text {
                objectName: "explanation"
                visible: root.info.hasVerdict === true
                width: body.width
                text: root.info.explain ?? ""
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Colors.textSecondary
            }

            Item { width: 1; height: 14 }

            Column {
                width: body.width
                spacing: 8
                // A disabled button takes no hover, so the tooltip (the reason) hangs on its frame.
                Item {
                    width: parent.width
                    height: primaryButton.height
                    HoverHandler { id: primaryHover }
                    ToolTip.visible: primaryHover.hovered && ToolTip.text !== ""
                    ToolTip.text: root.info.primary?.tooltip ?? ""
                    PrimaryButton {
                        id: primaryButton
                        objectName: "primaryAction"
                        width: parent.width
                        large: true
                        tint: Colors.accent
                        text: root.info.primary?.label ?? ""
                        symbol: root.info.primary?.symbol ?? ""
                        enabled: root.info.primary?.disabled === false
                        onClicked: root.presenter.askToTrash(root.info.node)
                    }
                }
                SecondaryButton {
                    objectName: "collectorAction"
                    width: parent.width
                    large: true
                    text: root.info.collector?.label ?? ""
                    symbol: root.info.collector?.symbol ?? ""
                    enabled: root.info.collector?.disabled === false
                    onClicked: root.presenter.collect(root.info.node)
                }
                Row {
                    spacing: 8
                    width: parent.width
                    SecondaryButton {
                        objectName: "revealAction"
                        width: (parent.width - 8) / 2
                        text: root.info.reveal?.label ?? ""
                        onClicked: root.presenter.revealInFileManager(root.info.node)
                    }
                    SecondaryButton {
                        objectName: "openAction"
                        width: (parent.width - 8) / 2
                        text: root.info.openOrZoom?.label ?? ""
                        onClicked: root.presenter.openOrZoom(root.info.node)
                    }
                }
                Item {
                    width: offload.width
                    height: offload.height
                    HoverHandler { id: offloadHover }
                    ToolTip.visible: offloadHover.hovered
                    ToolTip.text: root.info.offload?.tooltip ?? ""
                    SecondaryButton {
                        id: offload
                        objectName: "offloadAction"
                        text: root.info.offload?.label ?? ""
                        symbol: root.info.offload?.symbol ?? ""
                        enabled: false
                    }
                }
            }
        }
    }
}
