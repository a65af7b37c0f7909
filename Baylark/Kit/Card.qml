import QtQuick
import Baylark.Kit

// The card look: the panel colour, a hairline border and the hover lift. A pressable card opens
// something: a click, or Return or Space once Tab reached it, emits `activated`.
Item {
    id: card

    property real radius: 14
    property bool pressable: false
    property bool hovering: hover.hovered
    signal activated
    default property alias content: holder.data
    readonly property var look: Looks.card(hovering, Theme.reduceMotion, Theme.dark)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    scale: look.scale

    Behavior on scale {
        NumberAnimation { duration: Motion.pressDuration; easing: Motion.press }
    }

    ShapeShadow {
        cornerRadius: card.radius
        color: card.look.shadowColor
        blur: card.look.shadowRadius
        offsetY: card.look.shadowOffsetY
    }
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: card.look.fill
        border.width: card.look.borderWidth
        border.color: card.look.borderColor
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    HoverHandler {
        id: hover
    }

    activeFocusOnTab: pressable
    Keys.onPressed: (event) => {
        if (card.pressable && Keyboard.activates(event.key)) {
            card.activated()
            event.accepted = true
        }
    }
    TapHandler {
        enabled: card.pressable
        onTapped: card.activated()
    }
    FocusRing {
        shown: card.pressable && card.activeFocus
        cornerRadius: card.radius
    }
}
