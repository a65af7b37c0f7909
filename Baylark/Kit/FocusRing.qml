import QtQuick
import Baylark.Kit

// The kit's keyboard focus ring, just outside its parent's frame while `shown`. A shown ring also
// scrolls its control into view, so Tab never moves the focus out of sight.
Rectangle {
    id: ring

    property bool shown: false
    // The corner radius of the control it goes around.
    property real cornerRadius: 8
    readonly property var look: Looks.focusRing(Theme.dark)

    objectName: "focusRing"
    visible: shown
    anchors.fill: parent
    anchors.margins: -look.offset
    radius: cornerRadius + look.offset
    color: Colors.clear
    border.width: look.width
    border.color: look.color
    z: 1000
    // Only a ring that comes on a control already laid out moves the view: one made with its
    // control (a list's rows made anew) would measure a row not placed yet.
    property bool made: false
    Component.onCompleted: made = true
    onShownChanged: if (shown && made && parent) Keyboard.reveal(parent)
}
