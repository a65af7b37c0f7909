import QtQuick
import Baylark.Kit

// A panel floating above the window: translucent fill, light inner border, two shadows.
Item {
    id: panel

    property real radius: 16
    default property alias content: holder.data
    readonly property var look: Looks.floatingPanel(Theme.dark)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    ShapeShadow {
        cornerRadius: panel.radius
        color: panel.look.wideShadowColor
        blur: panel.look.wideShadowRadius
        offsetY: panel.look.wideShadowOffsetY
    }
    ShapeShadow {
        cornerRadius: panel.radius
        color: panel.look.closeShadowColor
        blur: panel.look.closeShadowRadius
        offsetY: panel.look.closeShadowOffsetY
    }
    Rectangle {
        anchors.fill: parent
        radius: panel.radius
        color: panel.look.material
    }
    Rectangle {
        anchors.fill: parent
        radius: panel.radius
        color: panel.look.fill
        border.width: panel.look.borderWidth
        border.color: panel.look.borderColor
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
