import QtQuick
import Baylark.Kit
import Baylark.Shared

// The floating tray of the Collector: the last four icons, the count and the total, and the
// way to the review sheet. It tells the model where it sits, for the flights.
FloatingPanel {
    id: root

    required property CollectorPresenter presenter
    // True for the short moment the tray is enlarged after an item arrived.
    property bool bump: false

    // False once the Collector is empty: the bar shrinks and fades, then tells its host it is gone.
    property bool wanted: true
    signal gone()
    // Where the keys go when the bar leaves while its Review button has them (after a Free): the
    // host's main place, else the control before the bar in the Tab order. Left with the bar,
    // they would rest on nothing Return acts on, with no ring anywhere.
    property Item keysAfter: null
    function handOverKeys() {
        if (!reviewButton.activeFocus || root.wanted)
            return
        const next = root.keysAfter ? root.keysAfter : reviewButton.nextItemInFocusChain(false)
        if (next && next !== reviewButton)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    radius: height / 2
    width: row.implicitWidth + 16 + 7
    height: row.implicitHeight + 14
    // 0 gone, 1 at rest. In: from 0.9 at the bottom, fading in, up from below the window's
    // edge; out: to 0.95, fading.
    property real progress: 0
    property bool inserting: true
    readonly property var look: PanelMotion.panelLook("collectorBar", inserting, progress,
                                                      PanelMotion.edgeTravel(height, 30))
    NumberAnimation {
        id: enter
        target: root
        property: "progress"
        to: 1
        duration: Motion.livelyDuration
        easing: Motion.lively
        // The rise is a transform, which moves no geometry: tell the frame where the bar rests.
        onFinished: root.publishFrame()
    }
    NumberAnimation {
        id: leave
        target: root
        property: "progress"
        to: 0
        duration: Motion.standardDuration
        easing: Motion.standard
        onFinished: root.gone()
    }
    onWantedChanged: {
        if (wanted) {
            leave.stop()
            inserting = true
            enter.restart()
            publishFrame()
            return
        }
        enter.stop()
        inserting = false
        root.handOverKeys()
        // A bar on its way out is no target for flights.
        root.presenter.clearCollectorFrame()
        if (Theme.reduceMotion) {
            progress = 0
            root.gone()
        } else {
            leave.restart()
        }
    }
    opacity: look.opacity
    transform: Translate { y: root.look.offset }
    transformOrigin: Item.Bottom
    property real bumpScale: bump ? 1.04 : 1.0
    scale: bumpScale * look.scale
    Behavior on bumpScale {
        NumberAnimation {
            duration: root.bump ? Motion.livelyDuration : Motion.standardDuration
            easing: root.bump ? Motion.lively : Motion.standard
        }
    }

    Connections {
        target: root.presenter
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
        if (!visible || !Window.window || !wanted) {
            root.presenter.clearCollectorFrame()
            return
        }
        root.presenter.setCollectorFrame(mapToItem(null, 0, 0, width, height))
    }
    onXChanged: publishFrame()
    onYChanged: publishFrame()
    onWidthChanged: publishFrame()
    onHeightChanged: publishFrame()
    onScaleChanged: publishFrame()
    onVisibleChanged: publishFrame()
    Component.onCompleted: {
        publishFrame()
        enter.start()
    }
    Component.onDestruction: root.presenter.clearCollectorFrame()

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
                model: root.presenter.collectorIcons
                delegate: IconBadge {
                    id: icon
                    required category
                    base: Colors.categoryTint(icon.category)
                    size: 24
                }
            }
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text { text: qsTr("Collector"); font.pixelSize: 16; color: Colors.textPrimary }
            Text { text: "·"; font.pixelSize: 16; color: Colors.textTertiary }
            RollingText {
                objectName: "collectorCount"
                text: root.presenter.collectedCountText
                font.pixelSize: 16
                font.bold: true
                color: Colors.textPrimary
            }
            Text { text: "·"; font.pixelSize: 16; color: Colors.textTertiary }
            RollingText {
                objectName: "collectorTotal"
                text: root.presenter.collectedBytesText
                font.pixelSize: 16
                font.bold: true
                color: Colors.textPrimary
            }
        }
        // While nothing can be removed, why, and the way to the settings that say more.
        Text {
            objectName: "refusedReason"
            visible: text !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 280)
            wrapMode: Text.Wrap
            text: root.presenter.refusedReason
            font.pixelSize: 12
            color: Colors.destructiveLabel
        }
        SecondaryButton {
            objectName: "refusedSettings"
            visible: root.presenter.refusedReason !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Settings…")
            onClicked: root.presenter.openSettings()
        }
        PrimaryButton {
            id: reviewButton
            objectName: "reviewButton"
            enabled: root.presenter.refusedReason === ""
            // The review sheet closed after a Free gives the keys back here while the bar is on
            // its way out.
            onActiveFocusChanged: if (activeFocus && !root.wanted) Qt.callLater(root.handOverKeys)
            anchors.verticalCenter: parent.verticalCenter
            large: true
            tint: Colors.ink
            text: qsTr("Review & Free Up")
            onClicked: root.presenter.openReview()
        }
    }
}
