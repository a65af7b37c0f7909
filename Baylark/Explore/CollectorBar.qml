import QtQuick
import Baylark.Kit
import Baylark.Explore

// The floating tray of the Collector: the last four icons, the count and the total, and the
// way to the review sheet. It tells the model where it sits, for the flights.
FloatingPanel {
    id: root

    required property ExploreState state
    // True for the short moment the tray is enlarged after an item arrived.
    property bool bump: false

    radius: height / 2
    width: row.implicitWidth + 16 + 7
    height: row.implicitHeight + 14
    // Comes in from the bottom: from 0.9 and transparent, 20 points lower.
    property real entrance: 0
    NumberAnimation on entrance {
        from: 0
        to: 1
        duration: Motion.livelyDuration
        easing: Motion.lively
    }
    opacity: Math.min(1, entrance)
    transform: Translate { y: (1 - root.entrance) * 20 }
    transformOrigin: Item.Bottom
    property real bumpScale: bump ? 1.04 : 1.0
    scale: bumpScale * (0.9 + 0.1 * entrance)
    Behavior on bumpScale {
        NumberAnimation {
            duration: root.bump ? Motion.livelyDuration : Motion.standardDuration
            easing: root.bump ? Motion.lively : Motion.standard
        }
    }

    Connections {
        target: root.state
        function onBumped() {
            Feedback.perform("alignment")
            root.bump = true
            settle.restart()
        }
    }
    Timer {
        id: settle
        interval: 120
        onTriggered: root.bump = false
    }

    function publishFrame() {
        if (!visible || !Window.window) {
            root.state.clearCollectorFrame()
            return
        }
        root.state.setCollectorFrame(mapToItem(null, 0, 0, width, height))
    }
    onXChanged: publishFrame()
    onYChanged: publishFrame()
    onWidthChanged: publishFrame()
    onHeightChanged: publishFrame()
    onScaleChanged: publishFrame()
    onVisibleChanged: publishFrame()
    Component.onCompleted: publishFrame()
    Component.onDestruction: root.state.clearCollectorFrame()

    Row {
        id: row
        x: 16
        y: 7
        spacing: 14

        Row {
            objectName: "iconStack"
            anchors.verticalCenter: parent.verticalCenter
            spacing: -7
            Repeater {
                model: root.state.collectorIcons
                delegate: IconBadge {
                    required property var modelData
                    symbol: modelData.symbol
                    category: modelData.category
                    base: Colors.categoryTint(modelData.category)
                    size: 24
                }
            }
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text { text: ExploreTexts.text("Collector"); font.pixelSize: 16; color: Colors.textPrimary }
            Text { text: "·"; font.pixelSize: 16; color: Colors.textTertiary }
            Text {
                objectName: "collectorCount"
                text: root.state.collectedCountText
                font.pixelSize: 16
                font.bold: true
                color: Colors.textPrimary
            }
            Text { text: "·"; font.pixelSize: 16; color: Colors.textTertiary }
            Text {
                objectName: "collectorTotal"
                text: root.state.collectedBytesText
                font.pixelSize: 16
                font.bold: true
                color: Colors.textPrimary
            }
        }
        PrimaryButton {
            objectName: "reviewButton"
            focusPolicy: Qt.NoFocus // the map keeps its keys
            anchors.verticalCenter: parent.verticalCenter
            large: true
            tint: Colors.ink
            text: ExploreTexts.text("Review & Free Up")
            onClicked: root.state.openReview()
        }
    }
}
