import QtQuick
import Baylark.Kit

// Lifts its content a little under the pointer; the content fills it.
Item {
    id: lift

    property real radius: 0
    property bool hovering: hover.hovered
    default property alias content: holder.data
    readonly property var look: Looks.hoverLift(hovering, Theme.reduceMotion, Theme.dark)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    scale: look.scale

    Behavior on scale {
        NumberAnimation { duration: Motion.pressDuration; easing: Motion.press }
    }

    ShapeShadow {
        cornerRadius: lift.radius
        color: lift.look.shadowColor
        blur: lift.look.shadowRadius
        offsetY: lift.look.shadowOffsetY
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    HoverHandler {
        id: hover
    }
}
