import QtQuick
import QtQuick.Templates as T
import Baylark.Kit

// A switch-style toggle; its text is the accessible name and is not shown.
T.Switch {
    id: control

    property color tint: Colors.textSecondary
    readonly property var look: Looks.switchToggle(tint, checked, enabled, hovered, down,
                                                   Theme.dark)

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    // Return and Enter flip it as Space and a click do.
    Keys.onReturnPressed: { control.toggle(); control.toggled() }
    Keys.onEnterPressed: { control.toggle(); control.toggled() }
    padding: 0
    implicitWidth: look.trackWidth
    implicitHeight: look.trackHeight
    opacity: look.opacity
    Accessible.name: text

    indicator: Rectangle {
        width: control.look.trackWidth
        height: control.look.trackHeight
        radius: height / 2
        color: control.look.track
        Behavior on color {
            ColorAnimation { duration: Motion.quickFadeDuration; easing: Motion.quickFade }
        }

        Rectangle {
            y: (parent.height - height) / 2
            x: control.look.knobX
            width: control.look.knobDiameter
            height: width
            radius: width / 2
            color: control.look.knob
            ShapeShadow {
                z: -1
                cornerRadius: parent.radius
                color: control.look.knobShadowColor
                blur: control.look.knobShadowRadius
                offsetY: control.look.knobShadowOffsetY
            }
            Behavior on x {
                NumberAnimation { duration: Motion.pressDuration; easing: Motion.press }
            }
        }
    }
    contentItem: Item {}
    FocusRing {
        shown: Keyboard.ringShown(control.activeFocus, control.focusReason)
        cornerRadius: control.height / 2
    }
}
