import QtQml
import QtQuick
import Baylark.Kit

// Fades and slides its content in after the items before it in a list.
Item {
    id: appear

    required property int index
    property bool shown: false
    default property alias content: holder.data
    readonly property var look: Looks.staggeredAppear(index, shown, Theme.reduceMotion)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: look.opacity
    transform: Translate {
        y: appear.look.offsetY
        Behavior on y {
            NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
        }
    }

    Behavior on opacity {
        NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
    }

    Item {
        id: holder
        anchors.fill: parent
    }
    Timer {
        interval: appear.look.delay
        running: !appear.shown
        onTriggered: appear.shown = true
    }
}
