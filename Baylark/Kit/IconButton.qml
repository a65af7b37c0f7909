import QtQuick
import QtQuick.Templates as T
import Baylark.Kit

// A round icon-only button; its text is the accessible name.
T.Button {
    id: control

    required property string symbol
    property color tint: Colors.textSecondary
    property bool hovering: hovered
    readonly property var look: Looks.iconButton(tint, hovering, down, Theme.dark)

    hoverEnabled: true
    // Tab reaches it; a click leaves the keys where they were (the map keeps its arrows).
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    padding: 0
    implicitWidth: look.fixedSide
    implicitHeight: look.fixedSide
    scale: look.scale
    Accessible.name: text

    Behavior on scale {
        NumberAnimation { duration: Motion.pressDuration; easing: Motion.press }
    }

    contentItem: Text {
        text: Symbols.glyph(control.symbol)
        font.family: Symbols.fontFamily
        font.pixelSize: control.look.fontSize
        color: control.look.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: width / 2
        color: control.look.fillTop
    }

    FocusRing {
        shown: Keyboard.ringShown(control.activeFocus, control.focusReason)
        cornerRadius: control.width / 2
    }
}
