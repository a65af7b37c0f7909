import QtQuick
import QtQuick.Templates as T
import Baylark.Kit

// The filled button of a screen's main action.
T.Button {
    id: control

    property color tint: Qt.rgba(0.25, 0.47, 0.98, 1)
    property bool large: false
    property string symbol: ""
    // The hover look; follows the pointer unless set.
    property bool hovering: hovered
    readonly property var look: Looks.primaryButton(tint, large, enabled, hovering, down)

    hoverEnabled: true
    // Tab reaches it; a click leaves the keys where they were (the map keeps its arrows).
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    leftPadding: look.paddingHorizontal
    rightPadding: look.paddingHorizontal
    topPadding: look.paddingVertical
    bottomPadding: look.paddingVertical
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, look.minHeight)
    opacity: look.opacity
    scale: look.scale

    Behavior on scale {
        NumberAnimation { duration: Motion.pressDuration; easing: Motion.press }
    }

    contentItem: SymbolLabel {
        text: control.text
        symbol: control.symbol
        look: control.look
    }

    background: Item {
        ShapeShadow {
            cornerRadius: control.look.cornerRadius
            color: control.look.shadowColor
            blur: control.look.shadowRadius
            offsetY: control.look.shadowOffsetY
        }
        Rectangle {
            anchors.fill: parent
            radius: control.look.cornerRadius
            border.width: control.look.borderWidth
            border.color: control.look.borderColor
            gradient: Gradient {
                GradientStop { position: 0; color: control.look.fillTop }
                GradientStop { position: 1; color: control.look.fillBottom }
            }
        }
    }

    FocusRing {
        shown: Keyboard.ringShown(control.activeFocus, control.focusReason)
        cornerRadius: control.look.cornerRadius
    }
}
