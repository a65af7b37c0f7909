import QtQuick
import Baylark.Kit

// A one-line text whose changed characters roll to their new value, counting up. At rest (and
// with reduced motion) it is a plain text.
Item {
    id: root

    property string text
    property font font
    property color color: Colors.textPrimary

    // A change of identity (another node) swaps the text without rolling.
    property var identity
    property var shownIdentity
    property string shownText
    property var slots: []
    property real progress: 1
    readonly property bool rolling: roll.running

    implicitWidth: plain.implicitWidth
    implicitHeight: plain.implicitHeight
    baselineOffset: plain.baselineOffset

    // Decided once both the text and the identity have settled, whichever changed first.
    function settle() {
        if (text === shownText && identity === shownIdentity)
            return
        if (shownText !== "" && text !== shownText && identity === shownIdentity
                && !Theme.reduceMotion) {
            slots = PanelMotion.rollingSlots(shownText, text)
            roll.restart()
        } else {
            roll.stop()
            slots = []
        }
        shownText = text
        shownIdentity = identity
    }
    onTextChanged: Qt.callLater(settle)
    onIdentityChanged: Qt.callLater(settle)
    Component.onCompleted: {
        shownText = text
        shownIdentity = identity
    }

    NumberAnimation {
        id: roll
        target: root
        property: "progress"
        from: 0
        to: 1
        duration: Motion.standardDuration
        easing: Motion.standard
    }

    Text {
        id: plain
        text: root.text
        font: root.font
        color: root.color
        visible: !roll.running
    }

    Row {
        visible: roll.running
        clip: true
        Repeater {
            model: roll.running ? root.slots : []
            delegate: Item {
                id: slot
                required property var modelData
                readonly property var look: PanelMotion.rollLook(root.progress, plain.implicitHeight)
                width: leaving.implicitWidth + (entering.implicitWidth - leaving.implicitWidth) * root.progress
                height: plain.implicitHeight
                Text {
                    id: leaving
                    text: slot.modelData.from
                    font: root.font
                    color: root.color
                    y: slot.modelData.rolls ? slot.look.leavingOffset : 0
                    opacity: slot.modelData.rolls ? slot.look.leavingOpacity : 0
                }
                Text {
                    id: entering
                    text: slot.modelData.to
                    font: root.font
                    color: root.color
                    y: slot.modelData.rolls ? slot.look.enteringOffset : 0
                    opacity: slot.modelData.rolls ? slot.look.enteringOpacity : 1
                }
            }
        }
    }
}
